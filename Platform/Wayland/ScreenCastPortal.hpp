#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::platform {

// The bits of the portal's AvailableSourceTypes and SelectSources' `types`.
enum ScreenCastSourceType : std::uint32_t {
    screenCastMonitor = 1,
    screenCastWindow = 2,
    screenCastVirtual = 4,
};

// The bits of the portal's AvailableCursorModes and SelectSources' `cursor_mode`.
enum ScreenCastCursorMode : std::uint32_t {
    screenCastCursorHidden = 1,
    screenCastCursorEmbedded = 2,
    screenCastCursorMetadata = 4,
};

// What org.freedesktop.portal.ScreenCast says of itself.
struct ScreenCastAvailability {
    // The portal answered the property read on the session bus.
    bool reachable = false;
    std::uint32_t sourceTypes = 0;
    std::uint32_t cursorModes = 0;
    std::uint32_t version = 0;
    bool operator==(const ScreenCastAvailability&) const = default;
};

enum class ScreenCastErrorCode {
    noSessionBus,       // no D-Bus session bus to talk to the portal on
    portalUnavailable,  // nobody answers as the ScreenCast portal (no xdg-desktop-portal, or no
                        // backend for this desktop)
    sourceUnavailable,  // the portal does not offer that kind of source
    cancelled,          // the user closed the desktop's chooser
    timedOut,           // an answer that never came
    refused,            // the portal answered the request with a failure
    noStream,           // the portal started without a stream to read
    pipeWireFailed,     // the PipeWire remote did not open or connect
    streamFailed,       // the stream did not start, or ended
};

// Failures of the ScreenCast portal and its PipeWire stream. The descriptions are English, for
// the log; the recording session turns each code into the user's language.
class ScreenCastError : public CodedError<ScreenCastError, ScreenCastErrorCode> {
  public:
    using CodedError::CodedError;
    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
};

// How long the portal is waited for. The portal answers a method call and a request that asks
// the user nothing in milliseconds once it runs; the first call of a login may start it and its
// backend through D-Bus activation, which takes a second or two on a busy machine. Start may
// show the desktop's chooser, which waits for a person.
struct ScreenCastLimits {
    std::chrono::milliseconds call{10'000};
    std::chrono::milliseconds response{10'000};
    std::chrono::milliseconds chooser{120'000};
};

// Reads the portal's properties on the session bus, waiting at most `limit`; unreachable when
// there is no session bus, nobody owns or can start org.freedesktop.portal.Desktop, or it has no
// ScreenCast interface. Callable from any thread.
ScreenCastAvailability probeScreenCastPortal(std::chrono::milliseconds limit);

// One stream that Start handed out: a PipeWire node and what the portal said of its source.
struct ScreenCastStreamInfo {
    std::uint32_t nodeID = 0;
    // Where the source lies and how large it is, in the compositor's logical coordinates; the
    // portal leaves them out for some sources (windows).
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::uint32_t sourceType = 0;
    bool operator==(const ScreenCastStreamInfo&) const = default;
};

// What to ask the portal for.
struct ScreenCastRequest {
    std::uint32_t sourceTypes = screenCastMonitor;
    // 0: the best the portal offers, metadata before embedded before hidden.
    std::uint32_t cursorMode = 0;
    // The grant of an earlier Start, so that the desktop does not ask again; empty for none.
    std::string restoreToken;
    // 2: the grant lasts until revoked, and Start answers with a token for the next time.
    std::uint32_t persistMode = 2;
};

// A running ScreenCast session: the streams to read and the PipeWire connection to read them on.
struct ScreenCastGrant {
    std::vector<ScreenCastStreamInfo> streams;
    // The token for the next Start; empty when the portal gave none.
    std::string restoreToken;
    // The cursor mode the portal was asked for (none before version 2: embedded or hidden, as
    // the desktop pleases).
    std::uint32_t cursorMode = 0;
};

// The ScreenCast handshake on a D-Bus connection of its own: CreateSession, SelectSources,
// Start and OpenPipeWireRemote, each request's answer awaited through its Request object's
// Response signal (subscribed before the call, by the handle_token it is named after), and
// Close of the session when the object goes. The connection is private, so that the portal
// closes the session with it if this process dies.
//
// start blocks its caller (any thread but one whose event loop must keep running) until the
// portal has answered or a limit passed.
class ScreenCastSession {
  public:
    explicit ScreenCastSession(ScreenCastLimits limits = {});
    // Closes the session.
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    // Runs the handshake up to Start. Throws ScreenCastError; whatever was opened is closed
    // again then.
    ScreenCastGrant start(const ScreenCastRequest& request);
    // The PipeWire remote of the started session: a file descriptor the caller owns. Throws
    // ScreenCastError.
    int openPipeWireRemote();
    // Ends the session (the portal stops its streams); safe to call more than once, from any
    // thread.
    void close();
    // Gives up a start that waits from another thread: it throws ScreenCastError cancelled.
    void cancel();

    // Called once, on a thread of the D-Bus layer, when the portal closes the session by itself
    // (the desktop stopped the sharing, the compositor went).
    void setClosedHandler(std::function<void()> handler);

    // What the availability was when start looked (start reads it first).
    const ScreenCastAvailability& availability() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
