#include "Roles.h"

#include <algorithm>
#include <array>
#include <initializer_list>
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

bool hasAny(const Words &words, std::initializer_list<std::string_view> wanted)
{
    return std::any_of(words.begin(), words.end(), [&](const std::string &w) {
        return std::find(wanted.begin(), wanted.end(), w) != wanted.end();
    });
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
    return hasAny(
        words, {"osc",        "oscillator", "oscillators", "vco",       "dco",      "lfo",
                "lfos",       "env",        "envelope",    "envelopes", "eg",       "adsr",
                "filter",     "vcf",        "vca",         "amp",       "cutoff",   "resonance",
                "sample",     "loop",       "phase",       "offset",    "depth",    "rate",
                "amount",     "mod",        "modulation",  "fx",        "effect",   "effects",
                "delay",      "reverb",     "chorus",      "flanger",   "phaser",   "distortion",
                "drive",      "noise",      "ring",        "arp",       "arpeggio", "arpeggiator",
                "portamento", "glide",      "unison",      "voice",     "detune",   "wave",
                "waveform",   "shape",      "pw",          "pwm",       "pulse",    "eq",
                "sub",        "fm",         "operator",    "op",        "partial",  "grain",
                "wavetable",  "vibrato",    "tremolo",     "echo"});
}

// Memory and transport actions, whatever they act on.
bool isAlwaysCommand(const Words &name)
{
    return hasAny(name, {"save",   "store",     "write",  "copy",       "paste",      "erase",
                         "delete", "clear",     "init",   "initialize", "initialise", "load",
                         "recall", "dump",      "undo",   "redo",       "panic",      "factory",
                         "rewind", "transport", "record", "randomize",  "randomise",  "compare"});
}

// Actions unless they belong to a part of the sound ("LFO Reset", "Sample Start").
bool isCommandWord(const Words &name)
{
    return hasAny(name, {"start", "stop", "play", "tap", "reset", "trigger", "trig", "restart",
                         "continue", "rec"});
}

// Sections of the instrument's settings, and of choosing what it plays.
bool isSetupSection(const Words &section)
{
    return hasAny(section,
                  {"global",  "globals", "system",    "setup",  "midi",          "settings",
                   "setting", "utility", "utilities", "config", "configuration", "preferences",
                   "prefs",   "program", "programs",  "preset", "presets",       "bank",
                   "banks",   "pattern", "patterns",  "scene",  "scenes"});
}

// Settings of the instrument, whatever else the name says.
bool isAlwaysSetup(const Words &name)
{
    return hasAny(name, {"midi", "local", "receive", "rx", "tx", "transmit", "thru", "footswitch",
                         "display", "lcd", "contrast", "protect", "calibration", "calibrate", "usb",
                         "sysex"}) ||
           hasPhrase(name, {"device", "id"}) || hasPhrase(name, {"knob", "mode"}) ||
           hasPhrase(name, {"encoder", "mode"}) || hasPhrase(name, {"clock", "source"}) ||
           hasPhrase(name, {"sync", "source"}) || hasPhrase(name, {"program", "change"}) ||
           hasPhrase(name, {"bank", "select"}) || hasPhrase(name, {"velocity", "curve"}) ||
           hasPhrase(name, {"aftertouch", "curve"}) || hasPhrase(name, {"master", "tune"}) ||
           hasPhrase(name, {"master", "tuning"}) || hasPhrase(name, {"master", "volume"}) ||
           hasPhrase(name, {"master", "transpose"}) || hasPhrase(name, {"keyboard", "octave"}) ||
           hasPhrase(name, {"kbd", "octave"}) || hasPhrase(name, {"octave", "shift"});
}

// Settings of the instrument unless they belong to a part of the sound ("Osc 1 Transpose",
// "Osc Mute", "Env Curve").
bool isSetupWord(const Words &name)
{
    return hasAny(name, {"channel", "clock",   "sync",    "tempo",     "bpm",     "transpose",
                         "master",  "global",  "program", "bank",      "pattern", "scene",
                         "song",    "preset",  "split",   "zone",      "pedal",   "pedals",
                         "foot",    "sustain", "damper",  "sostenuto", "hold",    "expression",
                         "mute",    "bypass",  "curve",   "power",     "sleep"});
}

} // namespace

ParameterRole RoleFromWords(std::string_view section, std::string_view name)
{
    const Words sectionWords = wordsOf(section);
    const Words nameWords = wordsOf(name);
    Words all = nameWords;
    all.insert(all.end(), sectionWords.begin(), sectionWords.end());
    const bool ofTheSound = namesPartOfTheSound(all);
    if (isAlwaysCommand(nameWords) || (isCommandWord(nameWords) && !ofTheSound))
        return ParameterRole::Command;
    if (isSetupSection(sectionWords) || isAlwaysSetup(nameWords) ||
        (isSetupWord(nameWords) && !ofTheSound))
        return ParameterRole::Setup;
    return ParameterRole::Sound;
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
