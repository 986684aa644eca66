#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Finds out, at most once a day and without ever holding up the user, whether the maker has
// published a newer version than this one. One per process (it belongs to SharedServices); the
// first update tag of the process starts it, and every tag reads the one published flag.
//
// The maker's site serves a small text file with one line per product, "<product> <version>".
// The last accepted file is cached with the time of the check, so that the site is asked at most
// once every 24 hours whether or not it answered.
class UpdateCheck : private juce::Thread
{
public:
    // Only the first this many characters of the versions file count.
    static constexpr int maxVersionsTextLength = 4096;
    // Bytes read from the network at most: room for 4096 characters in any UTF-8 encoding. A larger
    // (or endless) answer is cut here rather than read whole.
    static constexpr int maxResponseBytes = 4 * maxVersionsTextLength;
    // A cache file larger than anything writeCache makes is damaged: it counts as stale and empty.
    static constexpr juce::int64 maxCacheFileBytes = 32 + maxResponseBytes;
    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int redirectsToFollow = 5;
    static constexpr juce::int64 cacheLifetimeMs = 24 * 60 * 60 * 1000;
    static constexpr int stopTimeoutMs = 6000;

    UpdateCheck(juce::String productName, juce::String currentVersion, juce::String versionsUrl,
                juce::String downloadPageUrl, juce::File cacheFile);

    // Stops the thread: a download in progress is cancelled and nothing is written.
    ~UpdateCheck() override;

    // Called on the message thread when an editor opens. Only the first call in the life of this
    // object does anything: a fresh cache decides at once; otherwise the thread starts at
    // background priority. Never waits for the network.
    void startOnce();

    bool hasStarted() const { return started.load(); }
    bool isUpdateAvailable() const { return updateAvailable.load(); }
    bool isCheckRunning() const { return isThreadRunning(); }

    // Waits (for tests and tools) until a started check has finished; false on time-out.
    bool waitUntilFinished(int timeoutMs) const { return waitForThreadToExit(timeoutMs); }

    const juce::String& getDownloadPageUrl() const { return downloadPageUrl; }
    const juce::String& getVersionsUrl() const { return versionsUrl; }
    const juce::File& getCacheFile() const { return cacheFile; }

    struct CachedCheck
    {
        bool fresh = false;
        juce::String text;
    };

    // The cache as of `nowMs` (milliseconds since 1970 UTC). Fresh means checked less than 24 hours
    // before `nowMs`; a missing, damaged or oversized file is stale and empty.
    CachedCheck readCache(juce::int64 nowMs) const;

    // Replaces the cache with "<nowMs>\n<text>" through a temporary file, so that a reader never
    // sees half a file. False when it cannot be written (the next start then asks again).
    bool writeCache(juce::int64 nowMs, const juce::String& text) const;

    // Asks the maker's site for the versions file. Empty when no stream opens, the status is not
    // 200, the thread is stopping, or the answer's first 4096 characters hold no entry for this
    // product; otherwise those characters.
    juce::String fetch();

    // The address a redirect from `from` to `location` (the Location header, absolute or relative)
    // leads to, or empty when it must not be followed: only https, and http from an http address,
    // are followed; any other scheme (ftp, file, ...) fails the check.
    static juce::String resolveRedirect(const juce::String& from, const juce::String& location);

    // The version on the first line "<productName> <version>" whose version is only digits and dots;
    // empty when there is none.
    juce::String findLatestVersion(const juce::String& text) const;

    // Whether version a is later than b, comparing the dotted parts as whole numbers (1.10 is later
    // than 1.2.0; 1.2 equals 1.2.0). False when either is empty.
    static bool isNewerVersion(const juce::String& a, const juce::String& b);

    // Text from bytes that come from outside: UTF-8, with every byte that does not belong to a
    // well-formed sequence (and every NUL) read as U+FFFD, cut after `maxChars` characters.
    static juce::String decodeUntrustedText(const void* data, size_t size, int maxChars);

private:
    // One request's outcome: the accepted text (empty on failure), or where a redirect points.
    struct Answer
    {
        juce::String text;
        juce::String redirectTo;
    };

    Answer request(const juce::URL& url);
    void run() override;
    void stop();

    const juce::String productName;
    const juce::String currentVersion;
    const juce::String versionsUrl;
    const juce::String downloadPageUrl;
    const juce::File cacheFile;
    std::atomic<bool> started{false};
    std::atomic<bool> updateAvailable{false};

    // The download in progress, so that stopping can cancel it from the stopping thread: the
    // stream's own progress callback is only consulted while a request body is being sent, never
    // while a plain GET waits for its answer.
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateCheck)
};
