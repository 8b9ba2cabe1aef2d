#include "Platform/Evdev/InputDeviceHotKey.hpp"

#include "Platform/Log/Log.hpp"
#include "Platform/X11/KeyTranslation.hpp"

namespace clipvane::platform {

namespace {

const QLoggingCategory& log() {
    return logCategory("HotKey");
}

// The modifiers a shortcut is told apart by; lock keys give no flag at all.
constexpr std::uint64_t shortcutFlags =
    EventFlags::shift | EventFlags::control | EventFlags::alternate | EventFlags::command;

}  // namespace

InputDeviceHotKey::InputDeviceHotKey(Handler onPress, std::filesystem::path directory,
                                     std::uint32_t keysym, std::uint64_t flags)
    : onPress_(std::move(onPress)),
      keysym_(keysym),
      flags_(flags & shortcutFlags),
      keyboard_(LinuxKeyboard::create()),
      reader_([this](const InputDeviceEvent& event) { handle(event); }, std::move(directory),
              InputDeviceReader::Devices::keyboards) {}

InputDeviceHotKey::~InputDeviceHotKey() {
    stop();
}

bool InputDeviceHotKey::start() {
    if (!keyboard_) {
        qCWarning(log()) << "no XKB keymap: the hot key is not read from the input devices";
        return false;
    }
    const bool following = reader_.start();
    qCInfo(log()) << "reading the hot key from" << reader_.openDevices().size() << "input devices";
    return following;
}

void InputDeviceHotKey::stop() {
    reader_.stop();
}

std::vector<std::string> InputDeviceHotKey::openDevices() const {
    return reader_.openDevices();
}

int InputDeviceHotKey::pressCount() const {
    const std::lock_guard lock(mutex_);
    return presses_;
}

void InputDeviceHotKey::handle(const InputDeviceEvent& event) {
    // The reader reports modifiers as flags of the next key, and a held key's repeats as such.
    if (event.kind != InputDeviceEvent::Kind::keyDown || event.isAutorepeat) return;
    if ((event.flags & shortcutFlags) != flags_) return;
    if (!keyboard_->typesKeysym(event.linuxKeyCode, keysym_)) return;
    {
        const std::lock_guard lock(mutex_);
        ++presses_;
    }
    if (onPress_) onPress_(event.timestampNs);
}

}  // namespace clipvane::platform
