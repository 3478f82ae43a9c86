/*
 * Runs a real JACK or PipeWire server for a test, with clients that receive, play and synthesise
 * MIDI on it, and helpers that load the processor and measure its time. JackServer forks the
 * server and probes it until a client gets in. The client classes register their ports and
 * callback before they activate, and end with a null client_ if a step fails. JackReceiver's
 * callback passes messages through a ring buffer to the test's thread, which drains it in
 * collect(). JackPlayer goes the other way: play() prepares a list, raises playing_, and the
 * callback works through it by advancing next_.
 */
#include "JackHarness.h"
#include "midi/jack/Ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace tessivar::testing {

namespace {

void silent(const char *) {}

// At most this many jackd servers run at once across all test processes; one more finds no free
// lock and is not started.
constexpr int kSlots = 4;

jack_ringbuffer_t *asRing(void *ring)
{
    return static_cast<jack_ringbuffer_t *>(ring);
}

// Checks at least once, even with a zero deadline. True means the child has been reaped, so its
// pid must not be signalled again.
bool exited(pid_t pid, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

} // namespace

bool JackServer::pipeWire()
{
    const char *path = std::getenv("LD_LIBRARY_PATH");
    return path != nullptr && std::string(path).find("pipewire") != std::string::npos;
}

JackServer::JackServer(bool synchronous, unsigned period)
    : synchronous_(synchronous), period_(std::to_string(period))
{
    // Set before the first open, because start() probes a server that is not up yet and each
    // failed try would print messages.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    if (pipeWire()) {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char dir[] = "/tmp/tessivar-pipewire-XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            return;
        runtimeDir_ = dir;
        name_ = "pipewire";
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
        ::unsetenv("PIPEWIRE_REMOTE");
        // No session bus here: PipeWire's modules that want one give up quietly.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    } else {
        // JACK keeps a small table of servers and frees a crashed server's entry only for a
        // server of the same name, so the tests share a few names, one per running server.
        for (int slot = 0; slot < kSlots && lock_ < 0; ++slot) {
            const std::string lock = "/tmp/tessivar-jack-test-" + std::to_string(slot) + ".lock";
            // A flock lasts as long as its open file, so the kernel frees the slot even when a
            // test crashes. O_CLOEXEC keeps the server from inheriting the descriptor and holding
            // the slot after the test has gone.
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lock_ = fd;
                name_ = "tessivar-test-" + std::to_string(slot);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        // With no slot name_ stays empty, which also makes restart() refuse.
        if (lock_ < 0)
            return;
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }
    start();
}

// Needs name_ and the environment set up beforehand, as the child inherits them. Returns true once
// a probe client has got in, false when the server exits first or ten seconds pass.
bool JackServer::start()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test process that is killed takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        const std::string logName = "/tmp/tessivar-" + name_ + ".log";
        // Opened for appending, so a restart under the same name adds to the log. If it cannot be
        // opened, the output goes to /dev/null.
        const int log = ::open(logName.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(log >= 0 ? log : null, 1);
        ::dup2(log >= 0 ? log : null, 2);
        if (pipeWire())
            ::execlp("pipewire", "pipewire", static_cast<char *>(nullptr));
        std::vector<const char *> jackd = {"jackd", "--no-realtime", "--timeout", "5000",
                                           "-n",    name_.c_str(),   "-d",        "dummy",
                                           "-r",    "48000",         "-p",        period_.c_str(),
                                           nullptr};
        // Position 2 is right after --no-realtime. The option must stand before -d, since jackd
        // hands what follows the driver's name to the driver.
        if (synchronous_)
            jackd.insert(jackd.begin() + 2, "--sync");
        // An exec call returns only on failure. The second test of pipeWire() keeps a failed
        // PipeWire start from running jackd instead, and _exit ends the child without running the
        // test's own exit handlers.
        if (!pipeWire())
            ::execvp("jackd", const_cast<char *const *>(jackd.data()));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    // Stored before the probing, so that stop() has a process to end if the server never answers.
    pid_ = pid;

    // Ready once a client gets in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Notices a child that has already ended, for instance with 127 after a failed exec,
        // without waiting out the deadline.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1; // the server is missing or could not start
            return false;
        }
        jack_status_t js{};
        // JackNoStartServer matters here: otherwise libjack could launch a server of its own and
        // the probe would succeed against that one.
        if (jack_client_t *probe = jack_client_open("probe", JackNoStartServer, &js)) {
            jack_client_close(probe);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop(SIGKILL);
    return false;
}

JackServer::~JackServer()
{
    // The server goes first, the lock after it: another test may take the name as soon as the lock
    // is free. The runtime directory is likewise removed only when the server no longer uses it.
    stop(SIGTERM);
    if (lock_ >= 0)
        ::close(lock_);
    if (!runtimeDir_.empty())
        std::filesystem::remove_all(runtimeDir_);
}

void JackServer::kill()
{
    // Ends the server without letting it say goodbye, as a crash would. The name and the lock are
    // kept, so restart() can bring it back under the same name.
    stop(SIGKILL);
}

bool JackServer::restart()
{
    return pid_ <= 0 && !name_.empty() && start();
}

void JackServer::pause()
{
    if (pid_ > 0)
        ::kill(pid_, SIGSTOP);
}

void JackServer::resume()
{
    if (pid_ > 0)
        ::kill(pid_, SIGCONT);
}

void JackServer::stop(int signal)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    ::kill(pid_, SIGCONT); // a paused server must see the signal
    // SIGKILL cannot be ignored, so it follows when the first signal has had no effect for three
    // seconds. The second wait reaps the process.
    if (!exited(pid_, std::chrono::seconds(3))) {
        ::kill(pid_, SIGKILL);
        exited(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
}

JackReceiver::JackReceiver(const std::string &name, bool late) : late_(late)
{
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_)
        return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // One mebibyte, created before activation because process() writes to it from its first cycle.
    // The same holds for rate_ and stallFor_ below.
    ring_ = jack_ringbuffer_create(1 << 20);
    jack_set_process_callback(client_, &JackReceiver::process, this);
    jack_set_xrun_callback(
        client_,
        [](void *arg) {
            ++static_cast<JackReceiver *>(arg)->xruns_;
            return 0;
        },
        this);
    rate_ = jack_get_sample_rate(client_);
    // Two cycles in nanoseconds: 256 frames at 48000 give 10,666,666, against a cycle of about 5.3
    // milliseconds.
    stallFor_ = 2'000'000'000LL * jack_get_buffer_size(client_) / rate_;
    // libjack closes cleanly after a server crash only for clients that listen for it.
    jack_on_info_shutdown(
        client_, [](jack_status_t, const char *, void *) {}, nullptr);
    if (!port_ || !ring_ || jack_activate(client_) != 0)
        close();
}

JackReceiver::~JackReceiver()
{
    // Closing the client ends the callbacks, so the ring can be freed only after it.
    close();
    if (ring_)
        jack_ringbuffer_free(asRing(ring_));
}

void JackReceiver::close()
{
    if (client_)
        jack_client_close(client_);
    client_ = nullptr;
}

std::string JackReceiver::clientName() const
{
    return client_ ? jack_get_client_name(client_) : "";
}

int JackReceiver::xruns() const
{
    return xruns_.load();
}

int JackReceiver::lateCycles() const
{
    return lateCycles_.load();
}

void JackReceiver::clear()
{
    // Messages still in the ring are moved out first; otherwise they would turn up in the next
    // waitFor() as if they had come after the clear.
    collect();
    received_.clear();
    frames_.clear();
}

std::uint32_t JackReceiver::sampleRate() const
{
    return client_ ? jack_get_sample_rate(client_) : 48000;
}

std::uint32_t JackReceiver::bufferSize() const
{
    return client_ ? jack_get_buffer_size(client_) : 1024;
}

JackSynth::JackSynth(const std::string &name)
{
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_)
        return;
    // Made before activation, after which process() uses it on JACK's thread.
    voice_ = std::make_unique<TestVoice>(jack_get_sample_rate(client_));
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackSynth::process, this);
    jack_on_info_shutdown(
        client_, [](jack_status_t, const char *, void *) {}, nullptr);
    if (!in_ || !out_ || jack_activate(client_) != 0)
        close();
}

JackSynth::~JackSynth()
{
    close();
}

void JackSynth::close()
{
    if (client_)
        jack_client_close(client_);
    client_ = nullptr;
}

std::string JackSynth::inputName() const
{
    return client_ ? jack_port_name(in_) : "";
}

std::string JackSynth::outputName() const
{
    return client_ ? jack_port_name(out_) : "";
}

// Renders the sound in pieces, so that each message takes effect at its own frame. In a cycle of
// 256 frames with one event at 100, it renders 100 frames, applies the message and renders the
// remaining 156.
int JackSynth::process(std::uint32_t frames, void *arg)
{
    const jack::GraphCycle inOrder;
    auto *self = static_cast<JackSynth *>(arg);
    auto *out = static_cast<float *>(jack_port_get_buffer(self->out_, frames));
    std::fill_n(out, frames, 0.f);
    void *midi = jack_port_get_buffer(self->in_, frames);
    std::uint32_t done = 0;
    const std::uint32_t count = jack_midi_get_event_count(midi);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, midi, i) != 0)
            continue;
        // Held to the cycle's length so that rendering stays inside the buffer. JACK lists events
        // in order of time, which keeps at - done from going below zero.
        const std::uint32_t at = std::min(event.time, frames);
        self->voice_->Render(std::span(out + done, at - done));
        done = at;
        self->voice_->Message(std::span(event.buffer, event.size));
    }
    self->voice_->Render(std::span(out + done, frames - done));
    return 0;
}

JackPlayer::JackPlayer(const std::string &name)
{
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_)
        return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackPlayer::process, this);
    jack_on_info_shutdown(
        client_, [](jack_status_t, const char *, void *) {}, nullptr);
    if (!port_ || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackPlayer::~JackPlayer()
{
    if (client_)
        jack_client_close(client_);
}

std::string JackPlayer::portName() const
{
    return port_ ? jack_port_name(port_) : "";
}

void JackPlayer::play(std::vector<Event> events)
{
    // A second list is ignored once playing_ is set, and process() leaves it set after the last
    // event. This also keeps events_ from changing under the callback.
    if (!client_ || playing_.load())
        return;
    // Stable, so events with the same time go out in the order they were given.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.at < b.at; });
    const std::uint64_t rate = jack_get_sample_rate(client_);
    dueFrames_.clear();
    // Kept parallel to events_ by index: an event at 10,000 microseconds is due at frame 480 at a
    // rate of 48000. Frames count from the first cycle that sees playing_ set.
    for (const Event &e : events)
        dueFrames_.push_back(std::uint64_t(e.at.count()) * rate / 1'000'000u);
    events_ = std::move(events);
    next_.store(0);
    // The release store pairs with the acquire load in process(), so the callback sees the
    // finished lists. Anything it reads has to be written before this line.
    playing_.store(true, std::memory_order_release);
}

bool JackPlayer::waitDone(std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Done means that the last event was written to the port's buffer, not that a receiver has it.
    // Without a client playing_ is never raised, so the wait runs to its deadline and fails.
    while (!playing_.load() || next_.load() < events_.size()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int JackPlayer::process(std::uint32_t frames, void *arg)
{
    const jack::GraphCycle inOrder;
    auto *self = static_cast<JackPlayer *>(arg);
    void *buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    if (!self->playing_.load(std::memory_order_acquire))
        return 0;
    std::size_t next = self->next_.load(std::memory_order_relaxed);
    const std::uint64_t end = self->frame_ + frames;
    for (; next < self->events_.size() && self->dueFrames_[next] < end; ++next) {
        const auto &bytes = self->events_[next].bytes;
        // An event due at 480 in the cycle from 256 to 512 goes at offset 224. One left over from
        // a full cycle is already overdue, and the maximum puts it at offset 0.
        const auto offset = static_cast<std::uint32_t>(
            std::max(self->dueFrames_[next], self->frame_) - self->frame_);
        if (jack_midi_event_write(buffer, offset, bytes.data(), bytes.size()) != 0)
            break; // the cycle is full: the rest goes in the next one
    }
    // An event that did not fit is not counted, so the next cycle begins with it.
    self->next_.store(next, std::memory_order_release);
    self->frame_ = end;
    return 0;
}

// Works out which messages an instrument with a limited input buffer would take, given the frames
// they arrived at. Messages and frames belong together by index, and the shorter list sets the
// end.
std::vector<std::vector<std::uint8_t>>
SlowInstrument::Keeps(const std::vector<std::vector<std::uint8_t>> &messages,
                      const std::vector<std::uint32_t> &frames, std::uint32_t sampleRate) const
{
    std::vector<std::vector<std::uint8_t>> kept;
    std::deque<double> leaving; // when each message in the buffer is taken from it, in seconds
    double lastLeaves = 0;
    const double drain = std::chrono::duration<double>(drainEvery).count();
    for (std::size_t i = 0; i < messages.size() && i < frames.size(); ++i) {
        // The subtraction is done in unsigned 32 bits, so the distance stays right when JACK's
        // frame counter wraps around.
        const double at = double(frames[i] - frames.front()) / sampleRate;
        while (!leaving.empty() && leaving.front() <= at)
            leaving.pop_front();
        if (leaving.size() >= capacity)
            continue; // the buffer is full: the message is lost
        // Messages leave one at a time, each a drain after the later of its arrival and the
        // previous departure. With room for 2 and a drain of 10 ms, three messages at 0 leave at
        // 10 and 20 ms and the third is lost; one at 15 ms finds a place and leaves at 30.
        lastLeaves = std::max(lastLeaves, at) + drain;
        leaving.push_back(lastLeaves);
        kept.push_back(messages[i]);
    }
    return kept;
}

std::string JackReceiver::portName() const
{
    return port_ ? jack_port_name(port_) : "";
}

int JackReceiver::process(std::uint32_t frames, void *arg)
{
    const jack::GraphCycle inOrder;
    auto *self = static_cast<JackReceiver *>(arg);
    const std::uint64_t started = jack_get_time();
    const std::uint64_t period = std::uint64_t(frames) * 1'000'000 / self->rate_;
    const std::uint64_t since = started - self->lastStart_;
    // Counts a cycle that began much too early or late. With a period of 5333 microseconds, that
    // is less than 2666 or more than 7999 after the previous start, or at least half the cycle's
    // frames into it. The first cycle has no predecessor and is not judged.
    if (self->lastStart_ != 0 && (since < period / 2 || since > period * 3 / 2 ||
                                  jack_frames_since_cycle_start(self->client_) >= frames / 2))
        self->lateCycles_.fetch_add(1, std::memory_order_relaxed);
    self->lastStart_ = started;
    if (self->late_) {
        const auto now = [] {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        const std::int64_t start = now();
        if (start >= self->nextStall_) {
            // Counted from the start of this stall, so at most one begins in each 100
            // milliseconds. The loop below spins instead of sleeping and holds the process thread
            // for two cycles' length.
            self->nextStall_ = start + 100'000'000;
            while (now() < start + self->stallFor_) {
            }
        }
    }
    void *buffer = jack_port_get_buffer(self->port_, frames);
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0)
            continue;
        const auto size = static_cast<std::uint32_t>(event.size);
        const std::uint32_t frame = cycleStart + event.time;
        // A record is the size, the frame and then the bytes, so a message of 3 bytes takes 11.
        // Room for all of it is checked first, because half a record would throw off the reading
        // of every later one. When it does not fit, the rest of this cycle's messages are dropped.
        if (jack::RingWriteSpace(asRing(self->ring_)) < sizeof size + sizeof frame + size)
            break;
        jack::RingWrite(asRing(self->ring_), reinterpret_cast<const char *>(&size), sizeof size);
        jack::RingWrite(asRing(self->ring_), reinterpret_cast<const char *>(&frame), sizeof frame);
        jack::RingWrite(asRing(self->ring_), reinterpret_cast<const char *>(event.buffer), size);
    }
    return 0;
}

void JackReceiver::collect()
{
    std::uint32_t size = 0;
    std::uint32_t frame = 0;
    while (jack::RingReadSpace(asRing(ring_)) >= sizeof size) {
        // Only peeked at: the callback writes a record in three steps, and collect() may run
        // between them. If the rest is not there yet, the size stays in the ring and the next call
        // starts at the same record.
        jack::RingPeek(asRing(ring_), reinterpret_cast<char *>(&size), sizeof size);
        if (jack::RingReadSpace(asRing(ring_)) < sizeof size + sizeof frame + size)
            break;
        jack::RingReadAdvance(asRing(ring_), sizeof size);
        jack::RingRead(asRing(ring_), reinterpret_cast<char *>(&frame), sizeof frame);
        std::vector<std::uint8_t> message(size);
        jack::RingRead(asRing(ring_), reinterpret_cast<char *>(message.data()), size);
        received_.push_back(std::move(message));
        frames_.push_back(frame);
    }
}

std::vector<std::vector<std::uint8_t>> JackReceiver::waitFor(std::size_t count,
                                                             std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Collects before looking at the clock, so even a zero deadline picks up what has arrived.
        // The result is everything since the last clear(), which may be more than count, or less
        // after a timeout.
        collect();
        if (received_.size() >= count || std::chrono::steady_clock::now() >= end)
            return received_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string hex(const std::vector<std::uint8_t> &bytes)
{
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        // Two digits and the closing zero fit in buf. The bytes 0x90, 0x3C, 0x40 become "90 3C
        // 40", with no space before the first.
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += out.empty() ? "" : " ";
        out += buf;
    }
    return out;
}

BusyCores::BusyCores(unsigned threads)
{
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            // volatile keeps the compiler from removing a loop whose result nobody uses.
            volatile std::uint64_t sink = 0;
            while (!stop_.load(std::memory_order_relaxed))
                for (int k = 0; k < 10000; ++k)
                    sink = sink + std::uint64_t(k) * 2654435761u;
            timespec spent{};
            // Each thread reads its own processor time just before it ends, so time spent waiting
            // for a core is not included.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
            spentNs_ += std::int64_t(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
        });
}

double BusyCores::Stop()
{
    stop_.store(true);
    // The total is complete only after every thread has been joined. Checking joinable() lets
    // Stop() be called again, as the destructor does, and return the same sum.
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
    return double(spentNs_.load()) / 1e9;
}

BusyCores::~BusyCores()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

double ProcessCpuSeconds()
{
    timespec spent{};
    // Covers all threads of this process, but not the forked server, which is a process of its
    // own.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

} // namespace tessivar::testing
