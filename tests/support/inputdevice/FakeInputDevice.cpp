#include "FakeInputDevice.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace clipvane::testing {

struct FakeInputDevice::State {
    Capabilities capabilities;
    std::set<unsigned int> heldKeys;
    std::vector<unsigned long> requests;
    int clockId = -1;
};

namespace {

std::mutex registryMutex;
// The devices by the FIFO's identity (device number and inode).
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FakeInputDevice::State>>& registry() {
    static std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FakeInputDevice::State>> devices;
    return devices;
}

std::shared_ptr<FakeInputDevice::State> deviceOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return nullptr;
    const std::lock_guard lock(registryMutex);
    const auto found = registry().find({status.st_dev, status.st_ino});
    return found == registry().end() ? nullptr : found->second;
}

void setBit(void* bits, std::size_t size, unsigned int bit) {
    if (bit / 8 < size) static_cast<unsigned char*>(bits)[bit / 8] |= 1u << (bit % 8);
}

// The kernel's answer to an evdev request on the device, under the registry's lock.
int answer(FakeInputDevice::State& device, unsigned long request, void* argument) {
    device.requests.push_back(request);
    if (_IOC_TYPE(request) != 'E') {
        errno = ENOTTY;
        return -1;
    }
    const unsigned int number = _IOC_NR(request);
    const std::size_t size = _IOC_SIZE(request);
    if (request == EVIOCSCLOCKID) {
        device.clockId = *static_cast<const int*>(argument);
        return 0;
    }
    if ((_IOC_DIR(request) & _IOC_READ) == 0) return 0;  // EVIOCGRAB and the other writes
    std::memset(argument, 0, size);
    const FakeInputDevice::Capabilities& capabilities = device.capabilities;
    if (request == EVIOCGVERSION) {
        *static_cast<int*>(argument) = EV_VERSION;
        return 0;
    }
    if (number == _IOC_NR(EVIOCGNAME(0))) {
        const std::size_t length = std::min(size, capabilities.name.size() + 1);
        std::memcpy(argument, capabilities.name.c_str(), length);
        return static_cast<int>(length);
    }
    if (number == _IOC_NR(EVIOCGPHYS(0)) || number == _IOC_NR(EVIOCGUNIQ(0))) {
        errno = ENOENT;  // a device without them
        return -1;
    }
    if (number == _IOC_NR(EVIOCGKEY(0))) {
        for (const unsigned int code : device.heldKeys) setBit(argument, size, code);
        return static_cast<int>(size);
    }
    if (number == _IOC_NR(EVIOCGBIT(0, 0))) {
        setBit(argument, size, EV_SYN);
        if (!capabilities.keys.empty()) setBit(argument, size, EV_KEY);
        if (!capabilities.relativeAxes.empty()) setBit(argument, size, EV_REL);
        return static_cast<int>(size);
    }
    if (number == _IOC_NR(EVIOCGBIT(EV_KEY, 0))) {
        for (const unsigned int code : capabilities.keys) setBit(argument, size, code);
        return static_cast<int>(size);
    }
    if (number == _IOC_NR(EVIOCGBIT(EV_REL, 0))) {
        for (const unsigned int code : capabilities.relativeAxes) setBit(argument, size, code);
        return static_cast<int>(size);
    }
    return static_cast<int>(size);  // the rest (properties, LEDs, switches …): none
}

}  // namespace

FakeInputDevice::Capabilities FakeInputDevice::keyboard() {
    Capabilities capabilities{"Clipvane test keyboard", {}, {}};
    for (unsigned int code = KEY_ESC; code < BTN_MISC; ++code) capabilities.keys.push_back(code);
    return capabilities;
}

FakeInputDevice::Capabilities FakeInputDevice::mouse() {
    return {"Clipvane test mouse",
            {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA},
            {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}};
}

FakeInputDevice::FakeInputDevice(std::filesystem::path path, Capabilities capabilities)
    : state_(std::make_shared<State>()) {
    state_->capabilities = std::move(capabilities);
    ::unlink(path.c_str());
    // Made beside its place and moved there once it answers as a device: a reader that follows
    // the folder may open it the moment it appears.
    const std::filesystem::path making = path.parent_path() / ("." + path.filename().string());
    ::unlink(making.c_str());
    if (mkfifo(making.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo " + making.string() + ": " + std::strerror(errno));
    }
    struct stat status {};
    stat(making.c_str(), &status);
    {
        const std::lock_guard lock(registryMutex);
        registry()[{status.st_dev, status.st_ino}] = state_;
    }
    if (::rename(making.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("rename to " + path.string() + ": " + std::strerror(errno));
    }
    path_ = std::move(path);
}

FakeInputDevice::~FakeInputDevice() {
    unplug();
}

const std::filesystem::path& FakeInputDevice::path() const {
    return path_;
}

bool FakeInputDevice::waitForReader(std::chrono::milliseconds timeout) {
    if (writeFd_ >= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Opening the writing end without blocking fails while no reader has the FIFO open.
        writeFd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writeFd_ >= 0) {
            fcntl(writeFd_, F_SETFL, 0);  // writes block again, so each lands whole
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FakeInputDevice::write(const std::vector<input_event>& records) {
    writeBytes(records.data(), records.size() * sizeof(input_event));
}

void FakeInputDevice::writeBytes(const void* data, std::size_t size) {
    if (writeFd_ < 0) throw std::logic_error("no reader has the device open");
    const ssize_t written = ::write(writeFd_, data, size);
    if (written != static_cast<ssize_t>(size)) {
        throw std::runtime_error("writing to the device: " + std::string(std::strerror(errno)));
    }
}

void FakeInputDevice::setKeyHeld(unsigned int code, bool held) {
    const std::lock_guard lock(registryMutex);
    if (held) {
        state_->heldKeys.insert(code);
    } else {
        state_->heldKeys.erase(code);
    }
}

void FakeInputDevice::unplug() {
    if (writeFd_ >= 0) {
        ::close(writeFd_);
        writeFd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

std::vector<unsigned long> FakeInputDevice::requests() const {
    const std::lock_guard lock(registryMutex);
    return state_->requests;
}

int FakeInputDevice::clockId() const {
    const std::lock_guard lock(registryMutex);
    return state_->clockId;
}

input_event inputRecord(std::uint64_t timeNs, unsigned int type, unsigned int code, int value) {
    input_event record{};
    record.input_event_sec = static_cast<decltype(record.input_event_sec)>(timeNs / 1'000'000'000);
    record.input_event_usec =
        static_cast<decltype(record.input_event_usec)>((timeNs % 1'000'000'000) / 1'000);
    record.type = static_cast<std::uint16_t>(type);
    record.code = static_cast<std::uint16_t>(code);
    record.value = value;
    return record;
}

std::vector<input_event> keyFrame(std::uint64_t timeNs, unsigned int code, int value) {
    return {inputRecord(timeNs, EV_KEY, code, value), inputRecord(timeNs, EV_SYN, SYN_REPORT, 0)};
}

}  // namespace clipvane::testing

// The process's ioctl: the stand-in devices answer their own requests; everything else goes on
// to the next definition (the sanitizer's, then the C library's).
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (auto device = clipvane::testing::deviceOf(fd)) {
        const std::lock_guard lock(clipvane::testing::registryMutex);
        return clipvane::testing::answer(*device, request, argument);
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}
