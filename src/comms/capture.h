#pragma once
// The capture file: chunks go through a bounded queue to a writer thread,
// so the line never waits for the disk. Plain C++ (std only).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comms/capture_format.h"
#include "comms/capture_record.h"

namespace kv3 {

struct CaptureOptions {
    CaptureFormat format = CaptureFormat::Text;
    CaptureTextStyle text;
    std::int64_t idleGapNs = 5'000'000;
    /// Chunks the queue holds before new ones are dropped (and counted as a gap).
    std::size_t queueChunks = 256;
};

/// steady_clock now in nanoseconds, the capture's time line.
std::int64_t CaptureNowNs();

/// "/sys/bus/usb-serial/devices/<tty>/latency_timer" of the device (its
/// links followed), -1 when there is none. `sysRoot` stands in for "/sys".
int UsbLatencyTimerMs(const std::string& device, const std::string& sysRoot = "/sys");

class Capture {
public:
    /// Opens `path` and starts the writer; null with `error` when the file
    /// cannot be opened. The header is written by the writer thread.
    static std::unique_ptr<Capture> Start(const std::string& path, const CaptureOptions& options,
                                          std::vector<CapturePort> ports, std::string* error);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The line's side: called where bytes are handed to or read from the
    // driver. Never blocks on the disk; does nothing once the capture stopped.
    void sent(int port, const std::string& device, const std::string& activity, std::uint8_t byte, std::int64_t nowNs,
              std::int64_t dueNs = -1);
    void received(int port, const std::string& device, const std::string& bytes, std::int64_t nowNs);
    /// A cancel threw away the last `count` bytes sent on `port` before they
    /// left: they come out of the record where it still holds them (the open
    /// chunk, then chunks not yet written). How many it took back.
    std::uint64_t retractSent(int port, std::uint64_t count);

    /// The writer gave up (the disk is full or gone); failureMessage() says
    /// how much was recorded.
    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    std::string failureMessage() const;

    struct Summary {
        bool ok = true;
        /// "Captured 1234 bytes to FILE." or why it stopped and how much it holds.
        std::string message;
        std::uint64_t bytesCaptured = 0;  ///< seen on the lines
        std::uint64_t bytesRecorded = 0;  ///< in the file
        std::uint64_t bytesLost = 0;      ///< written as gap records
        std::size_t peakQueueChunks = 0;
    };
    /// Ends the capture: the open chunk, the queue and the file's end are
    /// written and the file closed. Idempotent.
    Summary stop();

    const std::string& path() const { return m_path; }
    std::uint64_t bytesCaptured() const { return m_captured.load(std::memory_order_relaxed); }
    std::size_t peakQueueChunks() const { return m_peak.load(std::memory_order_relaxed); }

private:
    Capture(std::string path, std::FILE* file, const CaptureOptions& options, std::vector<CapturePort> ports);
    void enqueue(CaptureChunk&& chunk);  // under m_mutex
    void run();
    bool writeOut(const std::string& text);
    void fail(const std::string& why);

    const std::string m_path;
    std::FILE* m_file;
    CaptureOptions m_options;
    CaptureHeader m_header;
    std::unique_ptr<CaptureFormatter> m_formatter;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    CaptureChunker m_chunker;
    std::deque<CaptureChunk> m_queue;
    bool m_stopping = false;
    // Chunks dropped since the last one queued: written as one gap record.
    CaptureChunk m_gap;

    std::atomic<bool> m_failed{false};
    std::string m_failure;  // under m_mutex
    std::atomic<std::uint64_t> m_captured{0};
    std::atomic<std::uint64_t> m_recorded{0};
    std::atomic<std::uint64_t> m_lost{0};
    std::atomic<std::size_t> m_peak{0};
    bool m_stopped = false;
    Summary m_summary;
    std::thread m_thread;
};

}  // namespace kv3
