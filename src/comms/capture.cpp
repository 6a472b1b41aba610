/*
 * Records serial traffic to a file without the sending and receiving side ever waiting on the
 * disk. The line side (sent, received, retractSent) feeds bytes to a chunker under m_mutex.
 * Finished chunks land in a bounded deque through enqueue, and a writer thread started by the
 * constructor wakes on that queue or every 20 ms to format and write a batch. When the queue is
 * full, dropped chunks are folded into one pending gap record. A write failure sets m_failed,
 * after which sent and received do nothing; stop() flushes the open chunk and gap, joins the
 * writer and closes the file.
 */
#include "comms/capture.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kv3 {

namespace {

// The writer looks for a chunk gone idle this often, so a file being
// watched shows the last answer soon after it came.
constexpr auto kIdleLook = std::chrono::milliseconds(20);

// Gap records carry no payload, so only data chunks count toward the recorded and lost byte
// totals.
std::uint64_t DataBytes(const CaptureChunk& c) { return c.kind == CaptureChunk::Kind::Data ? c.bytes.size() : 0; }

}  // namespace

std::int64_t CaptureNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Follows links, such as a by-id name, to the real tty. If that fails, the given path's last
// component is used as it stands. An empty name, or a sysfs file that is missing or does not start
// with a number, gives -1.
int UsbLatencyTimerMs(const std::string& device, const std::string& sysRoot) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(device, ec);
    const std::string tty = (ec ? std::filesystem::path(device) : real).filename().string();
    if (tty.empty()) return -1;
    std::ifstream in(sysRoot + "/bus/usb-serial/devices/" + tty + "/latency_timer");
    int ms = -1;
    if (!(in >> ms)) return -1;
    return ms;
}

std::unique_ptr<Capture> Capture::Start(const std::string& path, const CaptureOptions& options,
                                        std::vector<CapturePort> ports, std::string* error) {
    // Opened before any Capture exists, so a path that cannot be written yields null and no writer
    // thread is started.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<Capture>(new Capture(path, file, options, std::move(ports)));
}

Capture::Capture(std::string path, std::FILE* file, const CaptureOptions& options, std::vector<CapturePort> ports)
    : m_path(std::move(path)),
      m_file(file),
      m_options(options),
      m_formatter(MakeCaptureFormatter(options.format, options.text)),
      m_chunker(options.idleGapNs, [this](CaptureChunk&& c) { enqueue(std::move(c)); }) {
    // One reading of each clock: every wall time in the file is derived
    // from the monotonic stamp, so a clock step mid-capture bends nothing.
    m_header.steadyStartNs = CaptureNowNs();
    m_header.wallStartNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    m_header.idleGapNs = options.idleGapNs;
    m_header.ports = std::move(ports);
    m_gap.kind = CaptureChunk::Kind::Gap;
    // A 64 KiB full buffer cuts down on write calls; writeOut still flushes after each batch so a
    // watched file stays current.
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    // Started last, once every member the writer reads has been set.
    m_thread = std::thread([this] { run(); });
}

Capture::~Capture() { stop(); }

void Capture::sent(int port, const std::string& device, const std::string& activity, std::uint8_t byte,
                   std::int64_t nowNs, std::int64_t dueNs) {
    if (failed()) return;
    m_captured.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_chunker.add(CaptureDirection::Tx, port, device, activity, byte, nowNs, dueNs);
}

void Capture::received(int port, const std::string& device, const std::string& bytes, std::int64_t nowNs) {
    if (failed() || bytes.empty()) return;
    m_captured.fetch_add(bytes.size(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_chunker.addMany(CaptureDirection::Rx, port, device, bytes, nowNs);
}

std::uint64_t Capture::retractSent(int port, std::uint64_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping || count == 0) return 0;
    // The open chunk in the chunker holds the newest bytes, so it is trimmed first.
    std::uint64_t taken = m_chunker.retractSent(port, count);
    // Then the newest queued chunks, as long as they are this port's sends.
    for (auto it = m_queue.rbegin(); it != m_queue.rend() && taken < count; ++it) {
        CaptureChunk& c = *it;
        if (c.kind != CaptureChunk::Kind::Data || c.direction != CaptureDirection::Tx || c.port != port) break;
        // A queued chunk gives up at most all but one byte, so it never empties. For example,
        // count 5 against a 3-byte chunk takes 2, and the loop then stops, because the bytes still
        // owed lie beyond a chunk that keeps a byte.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count - taken, c.bytes.size() - 1));
        c.bytes.resize(c.bytes.size() - n);
        // The stamp vectors are cut to the new byte count; sentNs may already be shorter than the
        // bytes, hence the min.
        c.sentNs.resize(std::min(c.sentNs.size(), c.bytes.size()));
        if (!c.dueNs.empty()) c.dueNs.resize(c.bytes.size());
        if (!c.sentNs.empty()) c.endNs = c.sentNs.back();
        taken += n;
        if (n == 0 || taken < count) break;
    }
    m_captured.fetch_sub(taken, std::memory_order_relaxed);
    return taken;
}

void Capture::enqueue(CaptureChunk&& chunk) {
    if (m_queue.size() >= m_options.queueChunks) {
        // The file fell behind: the chunk goes, and the gap it leaves is
        // written as soon as there is room.
        if (m_gap.lostChunks == 0) m_gap.startNs = chunk.startNs;
        // The first dropped chunk fixed the gap's start; each later one moves the end and adds its
        // bytes.
        m_gap.endNs = chunk.endNs;
        m_gap.lostBytes += DataBytes(chunk);
        ++m_gap.lostChunks;
        return;
    }
    const bool wasEmpty = m_queue.empty();
    // The pending gap is queued just ahead of the chunk that found room, so the file stays in time
    // order. Lost bytes are counted only once their gap record is actually queued.
    if (m_gap.lostChunks > 0) {
        m_lost.fetch_add(m_gap.lostBytes, std::memory_order_relaxed);
        m_queue.push_back(std::move(m_gap));
        m_gap = CaptureChunk{};
        m_gap.kind = CaptureChunk::Kind::Gap;
    }
    m_queue.push_back(std::move(chunk));
    // m_peak is written only here, under the mutex, so a plain load then store cannot lose a
    // higher value.
    if (m_queue.size() > m_peak.load(std::memory_order_relaxed))
        m_peak.store(m_queue.size(), std::memory_order_relaxed);
    // Only a change from empty to non-empty needs a wake; otherwise the writer already has work or
    // will find it on its timed wait.
    if (wasEmpty) m_wake.notify_one();
}

bool Capture::writeOut(const std::string& text) {
    if (text.empty()) return true;
    // A short write or a failed flush ends the capture through fail(), with errno's text as the
    // reason.
    if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() || std::fflush(m_file) != 0) {
        fail(std::strerror(errno));
        return false;
    }
    return true;
}

void Capture::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The message is built at the moment of failure, from the recorded and captured totals as they
    // stand then.
    m_failure = "The capture to " + m_path + " stopped: " + why + ". The file holds " +
                std::to_string(m_recorded.load()) + " of the " + std::to_string(m_captured.load()) +
                " bytes seen on the lines; sending and receiving go on without it.";
    // Queued chunks are dropped because the writer will not write again.
    m_queue.clear();
    m_failed.store(true);
}

std::string Capture::failureMessage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

// The writer thread's body: the header first, then batches until stop, then the footer. It returns
// early, without a footer, on any failed write.
void Capture::run() {
    std::string text;
    m_formatter->header(text, m_header);
    if (!writeOut(text)) return;
    for (;;) {
        std::deque<CaptureChunk> batch;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Wakes early on new chunks or stop, otherwise every kIdleLook. On a timed wake the
            // chunker can close a chunk that went quiet, and that chunk is enqueued before the
            // swap below takes it.
            m_wake.wait_for(lock, kIdleLook, [this] { return !m_queue.empty() || m_stopping; });
            if (!m_stopping) m_chunker.closeIfIdle(CaptureNowNs());
            // Swapping takes the whole queue at once, so formatting and disk writes happen without
            // holding the lock.
            batch.swap(m_queue);
            stopping = m_stopping;
        }
        text.clear();
        std::uint64_t bytes = 0;
        for (const CaptureChunk& c : batch) {
            m_formatter->chunk(text, c);
            bytes += DataBytes(c);
        }
        if (!writeOut(text)) return;
        m_recorded.fetch_add(bytes, std::memory_order_relaxed);
        // After stop, the loop goes round again if anything was queued meanwhile, so the footer is
        // written only once the queue has drained.
        if (stopping) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) break;
        }
    }
    text.clear();
    m_formatter->footer(text, CaptureNowNs());
    writeOut(text);
}

Capture::Summary Capture::stop() {
    if (m_stopped) return m_summary;
    m_stopped = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The open chunk and any gap are queued before m_stopping is set, because sent, received
        // and retractSent drop their work once it is.
        m_chunker.closeOpen();
        // A gap still open at the end is written last.
        if (m_gap.lostChunks > 0) {
            m_lost.fetch_add(m_gap.lostBytes, std::memory_order_relaxed);
            m_queue.push_back(std::move(m_gap));
        }
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    // Closed only after the join, so the writer never touches a closed FILE. A close error counts
    // as the failure only when none was recorded before.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!closed && !failed()) fail(std::strerror(errno));
    m_summary.ok = !failed();
    m_summary.bytesCaptured = m_captured.load();
    m_summary.bytesRecorded = m_recorded.load();
    m_summary.bytesLost = m_lost.load();
    m_summary.peakQueueChunks = m_peak.load();
    if (m_summary.ok) {
        m_summary.message = "Captured " + std::to_string(m_summary.bytesRecorded) + " bytes to " + m_path + ".";
        if (m_summary.bytesLost > 0)
            m_summary.message += " " + std::to_string(m_summary.bytesLost) +
                                 " bytes went by while the file fell behind; gap records mark where.";
    } else {
        m_summary.message = failureMessage();
    }
    return m_summary;
}

}  // namespace kv3
