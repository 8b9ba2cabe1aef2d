#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace clipvane::platform {

// A failure of the desktop layer. The texts are English: this layer sits below the
// localisation lookup, and callers that show them pass them on as the system's message.
enum class DesktopErrorCode { itemMissing, trashFailed, startFailed };

class DesktopError : public CodedError<DesktopError, DesktopErrorCode> {
  public:
    using CodedError::CodedError;
    static std::string describe(Code code, const std::string& detail);
};

// Moves a file or a folder (a link is moved itself, never what it points to) to the user's
// freedesktop Trash. Returns where it went when known. Throws DesktopError when nothing exists
// at the path or the move fails.
std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item);

// Shows the items selected in the file manager through org.freedesktop.FileManager1.ShowItems
// on the session bus; without such a service, opens the folder of the first item instead.
// Returns false when neither worked.
bool revealInFileManager(const std::vector<std::filesystem::path>& items);

// Starts a program detached from this process with an argument list (never through a shell).
// Returns its process id. Throws DesktopError when it cannot be started.
std::int64_t startDetached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workingDirectory = {});

}  // namespace clipvane::platform
