#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdlib>

// The suites that record the display or the sound server rely on the private servers that the
// test command starts; when these fail, everything else that needs them would fail obscurely.
TEST(TestServices, XServerAnswers) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the tests through scripts/test.sh";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_GT(DisplayWidth(display, DefaultScreen(display)), 0);
    XCloseDisplay(display);
}

TEST(TestServices, PulseAudioRecordsFromTheNullSource) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "clipvane-tests", PA_STREAM_RECORD, nullptr, "probe",
                                      &sampleSpec, nullptr, nullptr, &error);
    ASSERT_NE(stream, nullptr) << pa_strerror(error);
    float samples[480];
    EXPECT_EQ(pa_simple_read(stream, samples, sizeof samples, &error), 0) << pa_strerror(error);
    pa_simple_free(stream);
}
