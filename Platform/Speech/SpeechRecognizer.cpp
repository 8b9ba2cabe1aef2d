#include "Platform/Speech/SpeechRecognizer.hpp"

#include "Platform/Media/AudioFileReader.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

namespace clipvane::platform {

namespace {

constexpr int recognizerRate = 16000;
constexpr int samplesPerFrame = recognizerRate / 100;  // the recognizer's 10 ms frames
// A stretch this quiet and this long ends an utterance.
constexpr int pauseFrames = 30;
// Silence kept in front of speech so that the first word has its onset.
constexpr int leadingContextFrames = 30;
// Long speech without a pause is still decoded in pieces of about this length.
constexpr int maximumUtteranceFrames = 30 * 100;
// Below this level a frame is never speech; above the noise floor by this much it is.
constexpr double speechFloorDB = -55.0;
constexpr double speechAboveNoiseDB = 12.0;

const std::filesystem::path systemModelRoot = "/usr/share/pocketsphinx/model";

std::string sentence(SpeechRecognitionError::Code code) {
    using Code = SpeechRecognitionError::Code;
    switch (code) {
        case Code::modelUnavailable:
            return "No speech recognition model is installed for this language";
        case Code::audioUnreadable:
            return "The audio could not be read for speech recognition";
        case Code::recognitionFailed:
            return "Speech recognition failed";
    }
    return "Speech recognition failed";
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

void silenceRecognizerLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct DecoderDeleter {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
struct ConfigDeleter {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// Collects 16 kHz samples into utterances and decodes each one as it closes.
class UtteranceDecoder {
  public:
    explicit UtteranceDecoder(ps_decoder_t* decoder) : decoder_(decoder) {}

    void append(const std::int16_t* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            frame_.push_back(samples[i]);
            if (frame_.size() == static_cast<std::size_t>(samplesPerFrame)) closeFrame();
        }
    }

    std::vector<RecognizedWord> finish() {
        utterance_.insert(utterance_.end(), frame_.begin(), frame_.end());
        frame_.clear();
        if (hasSpeech_) decodeUtterance();
        return std::move(words_);
    }

  private:
    void closeFrame() {
        double sum = 0;
        for (std::int16_t sample : frame_) sum += double(sample) * double(sample);
        const double rms = std::sqrt(sum / double(frame_.size())) / 32768.0;
        const double level = rms > 1e-7 ? 20.0 * std::log10(rms) : -140.0;
        noiseFloor_ = std::min(noiseFloor_, std::max(level, -90.0));
        const bool loud = level > std::max(speechFloorDB, noiseFloor_ + speechAboveNoiseDB);

        utterance_.insert(utterance_.end(), frame_.begin(), frame_.end());
        frame_.clear();
        quietRun_ = loud ? 0 : quietRun_ + 1;
        hasSpeech_ = hasSpeech_ || loud;

        const auto frames = static_cast<int>(utterance_.size() / samplesPerFrame);
        if (hasSpeech_ && (quietRun_ >= pauseFrames || frames >= maximumUtteranceFrames)) {
            decodeUtterance();
        } else if (!hasSpeech_ && frames > 2 * leadingContextFrames) {
            // Nothing said yet: keep only the silence just before where speech may begin.
            const std::size_t drop =
                utterance_.size() -
                static_cast<std::size_t>(leadingContextFrames * samplesPerFrame);
            utterance_.erase(utterance_.begin(), utterance_.begin() + static_cast<long>(drop));
            utteranceStart_ += static_cast<std::int64_t>(drop);
        }
    }

    void decodeUtterance() {
        const double startSeconds = double(utteranceStart_) / recognizerRate;
        if (ps_start_utt(decoder_) < 0) {
            throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                         "the utterance could not be started");
        }
        if (ps_process_raw(decoder_, utterance_.data(), utterance_.size(), FALSE, TRUE) < 0) {
            ps_end_utt(decoder_);
            throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                         "the audio could not be decoded");
        }
        ps_end_utt(decoder_);
        logmath_t* logmath = ps_get_logmath(decoder_);
        for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
            std::string text = SpeechRecognizer::displayedWord(ps_seg_word(segment));
            if (text.empty()) continue;
            int startFrame = 0;
            int endFrame = 0;
            ps_seg_frames(segment, &startFrame, &endFrame);
            std::int32_t acoustic = 0, language = 0, backoff = 0;
            double confidence =
                logmath_exp(logmath, ps_seg_prob(segment, &acoustic, &language, &backoff));
            if (!std::isfinite(confidence)) confidence = 0;
            words_.push_back({std::move(text), startSeconds + startFrame / 100.0,
                              startSeconds + (std::max(endFrame, startFrame) + 1) / 100.0,
                              std::clamp(confidence, 0.0, 1.0)});
        }
        utteranceStart_ += static_cast<std::int64_t>(utterance_.size());
        utterance_.clear();
        hasSpeech_ = false;
        quietRun_ = 0;
    }

    ps_decoder_t* decoder_;
    std::vector<std::int16_t> frame_;
    std::vector<std::int16_t> utterance_;
    std::int64_t utteranceStart_ = 0;  // in 16 kHz samples from the start of the file
    double noiseFloor_ = 0;
    int quietRun_ = 0;
    bool hasSpeech_ = false;
    std::vector<RecognizedWord> words_;
};

}  // namespace

std::string SpeechRecognitionError::describe(Code code, const std::string& detail) {
    return detail.empty() ? sentence(code) + "." : sentence(code) + ": " + detail;
}

namespace SpeechRecognizer {

SpeechAuthorizationStatus authorizationStatus() {
    return SpeechAuthorizationStatus::authorized;
}

std::optional<std::filesystem::path> modelDirectory(std::string_view localeIdentifier) {
    const std::string locale = lowercase(localeIdentifier);
    const std::string language = locale.substr(0, locale.find_first_of("-_"));
    // The installed models, by language; US English is the only one Debian ships.
    if (language != "en") return std::nullopt;
    const std::filesystem::path folder = systemModelRoot / "en-us";
    std::error_code error;
    if (std::filesystem::is_directory(folder / "en-us", error) &&
        std::filesystem::is_regular_file(folder / "en-us.lm.bin", error) &&
        std::filesystem::is_regular_file(folder / "cmudict-en-us.dict", error)) {
        return folder;
    }
    return std::nullopt;
}

bool isLanguageAvailable(std::string_view localeIdentifier) {
    return modelDirectory(localeIdentifier).has_value();
}

std::string displayedWord(std::string_view token) {
    if (token.empty()) return {};
    const char first = token.front();
    const char last = token.back();
    if ((first == '<' && last == '>') || (first == '[' && last == ']') ||
        (first == '+' && last == '+')) {
        return {};
    }
    // "word(2)" names the second pronunciation of "word".
    if (last == ')') {
        const auto open = token.rfind('(');
        if (open != std::string_view::npos && open > 0 && open + 2 < token.size() &&
            std::all_of(token.begin() + static_cast<long>(open) + 1, token.end() - 1,
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            token = token.substr(0, open);
        }
    }
    return std::string(token);
}

std::vector<RecognizedWord> recognizeFile(const std::filesystem::path& audioFile,
                                          std::string_view localeIdentifier) {
    const auto model = modelDirectory(localeIdentifier);
    if (!model) {
        throw SpeechRecognitionError(SpeechRecognitionError::Code::modelUnavailable,
                                     std::string(localeIdentifier));
    }

    std::optional<AudioFileReader> reader;
    try {
        reader.emplace(audioFile);
    } catch (const AudioFileError& error) {
        throw SpeechRecognitionError(SpeechRecognitionError::Code::audioUnreadable, error.what());
    }

    silenceRecognizerLog();
    const std::string acousticModel = (*model / "en-us").string();
    const std::string languageModel = (*model / "en-us.lm.bin").string();
    const std::string dictionary = (*model / "cmudict-en-us.dict").string();
    // The recognizer's own voice-activity gate drops silent frames and with them the link
    // between frame numbers and file time; pauses are found here instead.
    std::unique_ptr<cmd_ln_t, ConfigDeleter> config(cmd_ln_init(
        nullptr, ps_args(), TRUE, "-hmm", acousticModel.c_str(), "-lm", languageModel.c_str(),
        "-dict", dictionary.c_str(), "-remove_silence", "no", "-samprate", "16000", nullptr));
    if (!config) {
        throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                     "the recognizer could not be configured");
    }
    std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder(ps_init(config.get()));
    if (!decoder) {
        throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                     "the model could not be loaded from " + model->string());
    }

    const int rate = reader->sampleRate();
    const int channels = reader->channelCount();
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    SwrContext* rawResampler = nullptr;
    int status = swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_S16, recognizerRate, &mono,
                                     AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler(rawResampler);
    if (status < 0 || swr_init(resampler.get()) < 0) {
        throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                     "the audio could not be resampled");
    }

    UtteranceDecoder utterances(decoder.get());
    constexpr std::size_t blockFrames = 8192;
    std::vector<float> block(blockFrames * static_cast<std::size_t>(channels));
    std::vector<float> monoBlock(blockFrames);
    std::vector<std::int16_t> converted;
    auto resample = [&](const float* input, int count) {
        const int capacity = swr_get_out_samples(resampler.get(), count);
        if (capacity < 0) return;
        converted.resize(static_cast<std::size_t>(capacity) + 1);
        auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
        const auto* in = reinterpret_cast<const std::uint8_t*>(input);
        const int produced =
            swr_convert(resampler.get(), &out, capacity + 1, input ? &in : nullptr, count);
        if (produced < 0) {
            throw SpeechRecognitionError(SpeechRecognitionError::Code::recognitionFailed,
                                         "the audio could not be resampled");
        }
        utterances.append(converted.data(), static_cast<std::size_t>(produced));
    };

    while (true) {
        std::size_t frames = 0;
        try {
            frames = reader->read(block.data(), blockFrames);
        } catch (const AudioFileError& error) {
            throw SpeechRecognitionError(SpeechRecognitionError::Code::audioUnreadable,
                                         error.what());
        }
        if (frames == 0) break;
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += block[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
            }
            monoBlock[i] = sum / static_cast<float>(channels);
        }
        resample(monoBlock.data(), static_cast<int>(frames));
    }
    resample(nullptr, 0);
    return utterances.finish();
}

}  // namespace SpeechRecognizer

}  // namespace clipvane::platform
