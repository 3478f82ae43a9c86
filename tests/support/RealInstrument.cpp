/*
 * Runs a real software instrument, setBfree or amsynth, as a child process on the JACK server, for
 * tests that need more than a synthetic voice. The constructor writes settings into a private home
 * folder, forks the program with its output sent to a log there, and then polls JACK until the
 * expected ports show up. That server must already be running, because the wait does not start
 * one. The controller maps handed out with each description have to agree with the controllers the
 * launched program listens to. The process id is shared by the launch, the wait and the
 * destructor, and is set to -1 once the wait has reaped the child.
 */
#include "RealInstrument.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <jack/jack.h>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessivar::testing {

namespace {

// setBfree's default controllers for the upper manual, on the first channel. A drawbar takes
// nine positions across the controller's range, the switches two, the vibrato knob six
// (V1, C1, V2, C2, V3, C3); each value stands in the middle of its position's span.
// A List section of a map.
void AddList(std::ostream &map, const std::string &name, int controller,
             std::initializer_list<int> values)
{
    // Values are numbered from 1: Percussion on 80 with 0 and 127 gives Controller=80, Type=List,
    // Value1=0 and Value2=127.
    map << '[' << name << "]\nController=" << controller << "\nType=List\n";
    int n = 0;
    for (int value : values)
        map << "Value" << ++n << '=' << value << '\n';
}

std::string OrganMap()
{
    std::ostringstream map;
    const auto list = [&](const std::string &name, int controller,
                          std::initializer_list<int> values) {
        AddList(map, name, controller, values);
    };
    const char *const drawbars[] = {"16'", "5 1/3'", "8'",     "4'", "2 2/3'",
                                    "2'",  "1 3/5'", "1 1/3'", "1'"};
    // The nine drawbars take controllers 70 to 78 in array order; two more would run into
    // Percussion on 80.
    int controller = 70;
    for (const char *feet : drawbars)
        list(std::string("Drawbar ") + feet, controller++, {7, 21, 35, 49, 63, 77, 91, 105, 120});
    list("Percussion", 80, {0, 127});
    list("Percussion Volume", 81, {0, 127});
    list("Percussion Decay", 82, {0, 127});
    list("Percussion Harmonic", 83, {0, 127});
    list("Vibrato Upper", 31, {0, 127});
    // Six positions over 128 values span about 21.3 each, so their middles fall near 10, 32, 53,
    // 74, 96 and 117.
    list("Vibrato Knob", 92, {10, 32, 53, 74, 96, 117});
    return map.str();
}

// amsynth's parameters on controllers 102 to 115, which its controller file (written below)
// gives them; its waveforms and filter types are five choices each across the range.
std::string SynthMap()
{
    std::ostringstream map;
    const std::initializer_list<int> five = {0, 32, 64, 96, 127};
    AddList(map, "Osc 1 Waveform", 102, five);
    AddList(map, "Osc 2 Waveform", 103, five);
    const char *const ranges[] = {"Osc Mix",           "Filter Cutoff", "Filter Resonance",
                                  "Filter Env Amount", "Filter Attack", "Filter Decay",
                                  "Filter Sustain",    "Amp Attack",    "Amp Decay",
                                  "Amp Sustain",       "Amp Release"};
    // The eleven names take controllers 104 to 114, which leaves 115 for Filter Type. Their order
    // must match the assigned array in SynthControllers, or a section would move another
    // parameter.
    int controller = 104;
    for (const char *name : ranges) {
        map << '[' << name << "]\nController=" << controller++ << '\n';
        if (std::string(name) == "Amp Sustain")
            map << "RangeMin=16\n";
    }
    AddList(map, "Filter Type", 115, five);
    return map.str();
}

// amsynth's controller file: the name of the parameter each controller moves, one a line,
// from controller 0 to 127, "null" for none.
std::string SynthControllers()
{
    const char *const assigned[] = {
        "osc1_waveform",     "osc2_waveform", "osc_mix",      "filter_cutoff",  "filter_resonance",
        "filter_env_amount", "filter_attack", "filter_decay", "filter_sustain", "amp_attack",
        "amp_decay",         "amp_sustain",   "amp_release",  "filter_type"};
    std::ostringstream out;
    for (int cc = 0; cc < 128; ++cc) {
        // Controller 102 gives index 0, osc1_waveform, and 115 gives 13, filter_type; 101 gives -1
        // and 116 gives 14, both outside the array, so they become null.
        const int at = cc - 102;
        out << (at >= 0 && at < int(std::size(assigned)) ? assigned[at] : "null") << '\n';
    }
    return out.str();
}

// One plain preset: amsynth's defaults, the reverb off.
constexpr const char *kSynthBank = "amSynth\n<preset> <name> Plain\n<parameter> reverb_wet 0\n";

void silent(const char *) {}

bool onPath(const char *program)
{
    // An unset PATH counts as empty and finds nothing. An empty entry between two colons yields
    // the bare program name, which is looked up in the current folder.
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

const RealInstrument::Description &RealInstrument::Of(Kind kind)
{
    // Each map is a static declared ahead of its description, so the text behind c_str() stays
    // valid for as long as callers hold the reference.
    static const std::string organMap = OrganMap();
    static const Description organ{"setBfree", "setBfree", organMap.c_str()};
    static const std::string synthMap = SynthMap();
    static const Description synth{"amsynth", "amsynth", synthMap.c_str()};
    return kind == Kind::Organ ? organ : synth;
}

bool RealInstrument::Installed(Kind kind)
{
    return onPath(Of(kind).program);
}

RealInstrument::RealInstrument(Kind kind, const std::string &clientName) : kind_(kind)
{
    const std::filesystem::path home = home_.path();
    std::filesystem::create_directories(home / ".config/amsynth");
    std::filesystem::create_directories(home / ".local/share/amsynth/banks");
    const std::string bank = home_.write("plain.bank", kSynthBank);
    home_.write(".config/amsynth/controllers", SynthControllers());

    std::vector<std::string> args;
    if (kind == Kind::Organ) {
        // No reverb, the rotary speaker bypassed: the same patch sounds the same each time.
        // setBfree names its client itself.
        args = {"setBfree",      "-C",           "-P",           "midi.driver=jack",
                "jack.connect=", "reverb.wet=0", "reverb.dry=1", "whirl.bypass=1"};
        // These names are fixed, so clientName has no effect for the organ.
        midiInput_ = "setBfree:midi_in";
        outputs_ = {"setBfree:out_left", "setBfree:out_right"};
    } else {
        args = {
            "amsynth", "-x", "-n", clientName, "-b", bank, "-P", "0", "--jack_autoconnect=false"};
        midiInput_ = clientName + ":midi_in";
        outputs_ = {clientName + ":L out", clientName + ":R out"};
    }

    const std::string logPath = home_.file("log.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::setenv("AMSYNTH_NO_GUI", "1", 1);
        // Input comes from /dev/null, and both output streams go to the log, or are discarded when
        // the log cannot be opened.
        const int null = ::open("/dev/null", O_RDWR);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(log >= 0 ? log : null, 1);
        ::dup2(log >= 0 ? log : null, 2);
        // argv points into the strings of args, which must not change before execvp; the closing
        // null pointer marks the end of the list.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Set before the wait, which polls this process. A failed fork leaves -1 here, so ok_ is false
    // and the destructor has nothing to end.
    pid_ = pid;
    ok_ = pid_ > 0 && waitForPorts();
}

RealInstrument::~RealInstrument()
{
    // Also keeps -1 away from kill, which would take it as every process it may signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid returns 0 while the child runs and its id once it is reaped. After five seconds
    // SIGKILL follows, and the blocking wait leaves no zombie behind.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool RealInstrument::waitForPorts()
{
    // This handler applies to the whole process and stays set after the wait.
    jack_set_error_function(silent);
    jack_status_t status{};
    jack_client_t *looker = jack_client_open("looker", JackNoStartServer, &status);
    if (looker == nullptr)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool there = false;
    while (!there && std::chrono::steady_clock::now() < deadline) {
        int child = 0;
        // A child that exits early, with 127 when execvp failed, ends the wait at once instead of
        // after 20 seconds. It is reaped here, so its id must be forgotten before the system can
        // reuse it.
        if (::waitpid(pid_, &child, WNOHANG) == pid_) {
            pid_ = -1; // it ended: missing, or could not start
            break;
        }
        // Ports are registered one by one, so the input and every output must be found in the same
        // pass.
        there = jack_port_by_name(looker, midiInput_.c_str()) != nullptr;
        for (const std::string &output : outputs_)
            there = there && jack_port_by_name(looker, output.c_str()) != nullptr;
        if (!there)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_client_close(looker);
    return there;
}

std::string RealInstrument::log() const
{
    // Can be read while the instrument still runs, giving what was written so far; a log that
    // cannot be opened gives an empty string.
    std::ifstream in(home_.file("log.txt"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tessivar::testing
