#include "Roles.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tessivar {

namespace {

using Words = std::vector<std::string>;

// Lower-case words of letters and of digits: "Osc2 Tune" is osc, 2, tune.
Words wordsOf(std::string_view text)
{
    Words words;
    std::string word;
    auto kindOf = [](char c) {
        if (c >= '0' && c <= '9')
            return 1;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return 2;
        return 0;
    };
    int last = 0;
    for (char c : text) {
        const int kind = kindOf(c);
        if (kind != last && !word.empty()) {
            words.push_back(word);
            word.clear();
        }
        if (kind == 2 && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (kind != 0)
            word += c;
        last = kind;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The first of words that is one of wanted, or nothing.
std::optional<std::string> hasAny(const Words &words,
                                  std::initializer_list<std::string_view> wanted)
{
    for (const std::string &w : words)
        if (std::find(wanted.begin(), wanted.end(), w) != wanted.end())
            return w;
    return std::nullopt;
}

std::string quotedWord(const std::string &word)
{
    return "the word \"" + word + "\"";
}

// Whether phrase occurs in words as consecutive words.
bool hasPhrase(const Words &words, std::initializer_list<std::string_view> phrase)
{
    if (phrase.size() > words.size())
        return false;
    for (std::size_t i = 0; i + phrase.size() <= words.size(); ++i)
        if (std::equal(phrase.begin(), phrase.end(), words.begin() + std::ptrdiff_t(i)))
            return true;
    return false;
}

// Words that name a part of the sound: beside them, a word such as sync, tempo, reset or
// start is about that part ("LFO Sync", "Delay Tempo", "Sample Start"), not the instrument.
bool namesPartOfTheSound(const Words &words)
{
    return hasAny(words, {"osc",        "oscillator",  "oscillators", "vco",      "dco",
                          "lfo",        "lfos",        "env",         "envelope", "envelopes",
                          "eg",         "adsr",        "filter",      "vcf",      "vca",
                          "amp",        "cutoff",      "resonance",   "sample",   "loop",
                          "phase",      "offset",      "depth",       "rate",     "amount",
                          "mod",        "modulation",  "fx",          "effect",   "effects",
                          "delay",      "reverb",      "chorus",      "flanger",  "phaser",
                          "distortion", "drive",       "noise",       "ring",     "arp",
                          "arpeggio",   "arpeggiator", "portamento",  "glide",    "unison",
                          "voice",      "detune",      "wave",        "waveform", "shape",
                          "pw",         "pwm",         "pulse",       "eq",       "sub",
                          "fm",         "operator",    "op",          "partial",  "grain",
                          "wavetable",  "vibrato",     "tremolo",     "echo"})
        .has_value();
}

// Words that name a sound on the instrument the chart is of, against what MIDI means by the
// number: the parts above, the stages and pitch of a voice, a drum machine's voices.
bool namesASound(const Words &words)
{
    return namesPartOfTheSound(words) ||
           hasAny(words,
                  {"attack", "decay",  "release", "frequency", "freq",  "pitch", "tune", "timbre",
                   "bd",     "sd",     "hh",      "kick",      "snare", "tom",   "clap", "hat",
                   "hihat",  "cymbal", "rim",     "cowbell",   "perc",  "drum"});
}

// A section of a looper: its "Play", "Stop" and "Overdub" drive the recorder, not a sound.
bool isLooperSection(const Words &section)
{
    return hasAny(section, {"looper"}) || hasPhrase(section, {"loop", "control"}) ||
           hasPhrase(section, {"loop", "controls"});
}

// Arpeggiator switches and timing: they change what plays, not how it sounds.
std::optional<std::string> arpeggiatorSetting(const Words &all, const Words &name)
{
    if (!hasAny(all, {"arp", "arpeggio", "arpeggiator"}))
        return std::nullopt;
    return hasAny(name, {"on", "off", "onoff", "switch", "enable", "latch", "hold", "tempo", "bpm",
                         "clock", "sync"});
}

// Memory and transport actions, whatever they act on.
std::optional<std::string> isAlwaysCommand(const Words &name)
{
    return hasAny(name, {"save",       "store",     "write",     "copy",    "paste",
                         "erase",      "delete",    "clear",     "init",    "initialize",
                         "initialise", "load",      "recall",    "dump",    "undo",
                         "redo",       "panic",     "factory",   "rewind",  "transport",
                         "record",     "randomize", "randomise", "compare", "overdub"});
}

// Actions unless they belong to a part of the sound ("LFO Reset", "Sample Start").
std::optional<std::string> isCommandWord(const Words &name)
{
    return hasAny(name, {"start", "stop", "play", "tap", "reset", "trigger", "trig", "restart",
                         "continue", "rec"});
}

// Sections of the instrument's settings, and of choosing what it plays.
std::optional<std::string> isSetupSection(const Words &section)
{
    return hasAny(section,
                  {"global",  "globals", "system",    "setup",  "midi",          "settings",
                   "setting", "utility", "utilities", "config", "configuration", "preferences",
                   "prefs",   "program", "programs",  "preset", "presets",       "bank",
                   "banks",   "pattern", "patterns",  "scene",  "scenes"});
}

// Settings of the instrument, whatever else the name says: what decides, or nothing.
std::optional<std::string> isAlwaysSetup(const Words &name)
{
    if (auto word = hasAny(name, {"midi", "local", "receive", "rx", "tx", "transmit", "thru",
                                  "footswitch", "display", "lcd", "contrast", "protect",
                                  "calibration", "calibrate", "usb", "sysex", "fill", "shuffle"}))
        return quotedWord(*word);
    static const std::initializer_list<std::string_view> phrases[] = {
        {"device", "id"},        {"knob", "mode"},       {"encoder", "mode"},
        {"clock", "source"},     {"sync", "source"},     {"program", "change"},
        {"bank", "select"},      {"velocity", "curve"},  {"aftertouch", "curve"},
        {"master", "tune"},      {"master", "tuning"},   {"master", "volume"},
        {"master", "transpose"}, {"keyboard", "octave"}, {"kbd", "octave"},
        {"octave", "shift"}};
    for (const auto &phrase : phrases)
        if (hasPhrase(name, phrase)) {
            std::string text;
            for (std::string_view w : phrase)
                text += (text.empty() ? "" : " ") + std::string(w);
            return "the words \"" + text + "\"";
        }
    return std::nullopt;
}

// Settings of the instrument unless they belong to a part of the sound ("Osc 1 Transpose",
// "Osc Mute", "Env Curve").
std::optional<std::string> isSetupWord(const Words &name)
{
    return hasAny(name, {"channel", "clock",   "sync",    "tempo",     "bpm",     "transpose",
                         "master",  "global",  "program", "bank",      "pattern", "scene",
                         "song",    "preset",  "split",   "zone",      "pedal",   "pedals",
                         "foot",    "sustain", "damper",  "sostenuto", "hold",    "expression",
                         "mute",    "bypass",  "curve",   "power",     "sleep"});
}

} // namespace

RoleVerdict RoleVerdictFromWords(std::string_view section, std::string_view name)
{
    using enum ParameterRole;
    const Words sectionWords = wordsOf(section);
    const Words nameWords = wordsOf(name);
    Words all = nameWords;
    all.insert(all.end(), sectionWords.begin(), sectionWords.end());
    const bool looper = isLooperSection(sectionWords);
    const bool ofTheSound = namesPartOfTheSound(all) && !looper;
    if (auto word = isAlwaysCommand(nameWords))
        return {Command, "an action: " + quotedWord(*word)};
    if (auto word = isCommandWord(nameWords); word && !ofTheSound)
        return {Command, "an action: " + quotedWord(*word) + (looper ? " in a looper" : "")};
    if (auto word = isSetupSection(sectionWords))
        return {Setup, "a section of settings (" + quotedWord(*word) + ")"};
    if (auto why = isAlwaysSetup(nameWords))
        return {Setup, "a setting of the instrument: " + *why};
    if (auto word = arpeggiatorSetting(all, nameWords))
        return {Setup, "changes what the arpeggiator plays: " + quotedWord(*word)};
    if (auto word = isSetupWord(nameWords); word && !ofTheSound)
        return {Setup, "a setting of the instrument: " + quotedWord(*word)};
    return {Sound, {}};
}

ParameterRole RoleFromWords(std::string_view section, std::string_view name)
{
    return RoleVerdictFromWords(section, name).role;
}

bool NameSaysWhatItDoes(std::string_view section, std::string_view name, int controller)
{
    const ControllerMeaning meaning = MeaningOf(controller);
    if (meaning == ControllerMeaning::Free || meaning == ControllerMeaning::ChannelAction ||
        meaning == ControllerMeaning::ChannelMode)
        return false; // nothing to override, or messages no instrument may take otherwise
    const Words nameWords = wordsOf(name);
    Words all = nameWords;
    const Words sectionWords = wordsOf(section);
    all.insert(all.end(), sectionWords.begin(), sectionWords.end());
    if (!namesASound(all))
        return false;
    // Words that say what MIDI means by the number: "Amp Level" on 7 is still the volume.
    switch (meaning) {
    case ControllerMeaning::BankSelect:
        return !hasAny(nameWords, {"bank"});
    case ControllerMeaning::DataEntry:
    case ControllerMeaning::DataStep:
        return !hasAny(nameWords, {"data", "entry", "increment", "decrement", "inc", "dec"});
    case ControllerMeaning::Volume:
    case ControllerMeaning::Expression:
        return !hasAny(nameWords, {"volume", "vol", "level", "gain", "expression", "expr", "swell",
                                   "master", "output", "main"});
    case ControllerMeaning::Pedal:
        // 65 switches portamento on and off: a glide's time or amount is something else.
        if (controller == 65 && hasAny(nameWords, {"portamento", "glide", "porta"}) &&
            !hasAny(nameWords, {"time", "rate", "amount", "speed", "depth"}))
            return false;
        return !hasAny(nameWords, {"pedal", "damper", "sostenuto", "soft", "legato", "hold",
                                   "footswitch", "switch"}) &&
               !(hasAny(nameWords, {"sustain"}) && !hasAny(all, {"env", "envelope", "eg", "adsr"}));
    case ControllerMeaning::NumberSelection:
        return !hasAny(nameWords, {"nrpn", "rpn", "lsb", "msb", "number"});
    case ControllerMeaning::Free:
    case ControllerMeaning::ChannelAction:
    case ControllerMeaning::ChannelMode:
        break;
    }
    return false;
}

ParameterRole RoleFromMeaning(ControllerMeaning meaning)
{
    switch (meaning) {
    case ControllerMeaning::Free:
        return ParameterRole::Sound;
    case ControllerMeaning::BankSelect:
    case ControllerMeaning::DataEntry:
    case ControllerMeaning::Volume:
    case ControllerMeaning::Expression:
    case ControllerMeaning::Pedal:
    case ControllerMeaning::ChannelMode:
        return ParameterRole::Setup;
    case ControllerMeaning::DataStep:
    case ControllerMeaning::NumberSelection:
    case ControllerMeaning::ChannelAction:
        return ParameterRole::Command;
    }
    return ParameterRole::Setup;
}

} // namespace tessivar
