#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace clipvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Runs a program with an argument list (no shell) and returns its exit status; its standard
// output goes to `output` when given.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string* output = nullptr);
int runProgram(const std::string& program, const std::initializer_list<std::string>& arguments,
               std::string* output = nullptr);

// True when a program of that name is on PATH.
bool haveProgram(const std::string& program);

}  // namespace clipvane::testing
