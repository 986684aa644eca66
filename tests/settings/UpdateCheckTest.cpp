#include "settings/UpdateCheck.h"
#include "common/FifoFile.h"
#include "common/LocalHttpServer.h"
#include "settings/SharedServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

// The daily version check against a real HTTP server on 127.0.0.1, with its cache in a fresh
// temporary folder. Slow cases (time-outs) run side by side, each with its own server and cache.
namespace
{
// One hour is 3,600,000 ms. Cache stamps are written as a multiple of it back from now, so 25 *
// hourMs is already past the 24-hour window in which a cache counts as fresh.
constexpr juce::int64 hourMs = 60 * 60 * 1000;
// Each versions-file line must begin with this exact name. The cases "Pro" and "other case" show
// that a longer name or different letter case is not taken as this product.
const juce::String product{"Olvenmark Channel Strip"};

// One versions-file line. For example, entry("1.2.1") gives "Olvenmark Channel Strip 1.2.1\n",
// which is 30 characters for a five-character version. It is used both as a server body and as
// cached text.
std::string entry(const char* version)
{
    return "Olvenmark Channel Strip " + std::string(version) + "\n";
}

// The fixture owns only the unique temporary folder and deletes it afterwards. Cases keep apart by
// giving cacheFileNamed different names, so checks running at the same time never share a cache.
class UpdateCheckTest : public ::testing::Test
{
protected:
    ~UpdateCheckTest() override { folder.deleteRecursively(); }

    // The cache sits two folders below the named one, and none of those folders exist beforehand,
    // so writing the cache has to create them.
    juce::File cacheFileNamed(const juce::String& name) const
    {
        return folder.getChildFile(name).getChildFile("Olvenmark Audio").getChildFile("update-check.txt");
    }

    // The installed version is fixed at "1.2.0". A served entry("1.2.1") therefore means an update
    // is available, while entry("1.2.0") or anything older means none.
    static std::unique_ptr<UpdateCheck> makeCheck(const juce::String& site, const juce::File& cache)
    {
        return std::make_unique<UpdateCheck>(product, "1.2.0", site + "/downloads/versions.txt",
                                             site + "/download/channel-strip/", cache);
    }

    // Writes the bytes exactly as given, so malformed stamps, CR LF line ends and non-UTF-8 text
    // can be placed in the cache.
    static void writeRawCache(const juce::File& cache, const std::string& bytes)
    {
        ASSERT_TRUE(cache.getParentDirectory().createDirectory());
        ASSERT_TRUE(cache.replaceWithData(bytes.data(), bytes.size()));
    }

    // Reads the file as binary so CR, NUL and non-UTF-8 bytes compare exactly, with no text
    // conversion.
    static std::string readRawCache(const juce::File& cache)
    {
        juce::MemoryBlock block;
        cache.loadFileAsData(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    }

    // The timestamp and text of a cache file as written.
    static std::pair<juce::int64, std::string> splitCache(const juce::File& cache)
    {
        // The split is made only at the first line feed, so any "\r\n" inside the cached text
        // stays as it was.
        const auto bytes = readRawCache(cache);
        const auto lineFeed = bytes.find('\n');
        EXPECT_NE(lineFeed, std::string::npos) << bytes;

        // A file with no line feed has already been recorded as a failure above; the helper
        // returns a zero stamp and empty text.
        if (lineFeed == std::string::npos)
            return {};

        return {juce::String(bytes.substr(0, lineFeed)).getLargeIntValue(), bytes.substr(lineFeed + 1)};
    }

    // A fresh UUID in the name keeps test processes running at the same time from touching each
    // other's caches.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-update-test-" + juce::Uuid().toString());
};

TEST_F(UpdateCheckTest, VersionsFileDecidesWhetherAnUpdateIsShown)
{
    // With a line feed after it, this filler pushes the entry past the first 4096 characters, so
    // the entry is never seen and the answer is rejected.
    const std::string filler(4096, 'x');
    // Used for "characters, not bytes". The 4000 characters take 8000 bytes, but the filler, its
    // line feed and the entry come to 4031 characters, which is inside the 4096-character limit.
    std::string twoByteFiller;

    for (int i = 0; i < 4000; ++i)
        twoByteFiller += "\xc3\xa9"; // U+00E9: 4000 characters in 8000 bytes

    struct Case
    {
        const char* what;
        std::string body;
        bool available;
        // When this is false, the answer held no valid entry. The cache then gets a new stamp but
        // keeps the earlier text, which in these cases is empty.
        bool accepted; // the answer replaces the cached text
    };

    // In "within 4096 characters", 4066 x's, one line feed and a 30-character entry make 4097
    // characters. The cut removes only the entry's final line feed, and the entry still counts. In
    // "first valid line counts", the beta line is skipped and 1.2.5 decides the result, even
    // though 0.9 comes later.
    const std::vector<Case> cases = {
        {"newer", entry("1.2.1"), true, true},
        {"same", entry("1.2.0"), false, true},
        {"older", entry("1.1.9"), false, true},
        {"two-digit part", "Olvenmark Channel Strip 1.10\n", true, true},
        {"white space and CRLF", "\t  Olvenmark Channel Strip    1.3.0  \r\nOther 1\r\n", true, true},
        {"pre-release", entry("1.3.0-beta"), false, false},
        {"other products", "Olvenmark Channel Strip Pro 2.0.0\nOther Product 9.9.9\n", false, false},
        {"other case", "olvenmark channel strip 2.0.0\n", false, false},
        {"no digits", entry("..."), false, false},
        {"first valid line counts", entry("1.3.0-beta") + entry("1.2.5") + entry("0.9"), true, true},
        {"garbage bytes", std::string("\xff\xfe\x00\xc0\xaf junk\n", 11) + entry("1.2.1"), true, true},
        {"beyond 4096 characters", filler + "\n" + entry("9.0.0"), false, false},
        {"within 4096 characters", filler.substr(0, 4096 - 30) + "\n" + entry("9.0.0"), true, true},
        {"characters, not bytes", twoByteFiller + "\n" + entry("1.2.1"), true, true},
        {"huge answer", entry("1.2.1") + std::string(1 << 20, 'x'), true, true},
    };

    // Each case gets its own server, cache and check. Runs are moved into the vector, and the
    // unique_ptrs keep the server and check objects at fixed addresses.
    struct Run
    {
        std::unique_ptr<LocalHttpServer> server;
        juce::File cache;
        std::unique_ptr<UpdateCheck> check;
    };

    std::vector<Run> runs;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        Run run;
        LocalHttpServer::Reply reply;
        reply.body = cases[i].body;
        run.server = std::make_unique<LocalHttpServer>(reply);
        run.cache = cacheFileNamed("case" + juce::String(static_cast<int>(i)));
        run.check = makeCheck(run.server->address(), run.cache);
        runs.push_back(std::move(run));
    }

    // This is taken before any start, so every stamp written afterwards must be at least this
    // value.
    const auto before = juce::Time::currentTimeMillis();

    // All checks start before any is waited on, so the slow cases share one wait instead of adding
    // their times together.
    for (auto& run : runs)
        run.check->startOnce();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        auto& run = runs[i];
        SCOPED_TRACE(c.what);
        // The ASSERT bounds each wait at 10 s and ends the test if a check never finishes.
        ASSERT_TRUE(run.check->waitUntilFinished(10000));
        EXPECT_EQ(run.server->requestCount(), 1);
        EXPECT_EQ(run.check->isUpdateAvailable(), c.available);

        // The stamp must lie between the start and now. This shows it is the wall-clock time of
        // the write, not a value taken from the server.
        const auto [stamp, text] = splitCache(run.cache);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, juce::Time::currentTimeMillis());

        if (c.accepted)
        {
            // What is cached is the answer's first 4096 characters, as text.
            const auto expected = UpdateCheck::decodeUntrustedText(c.body.data(), c.body.size(), 4096);
            // The cached bytes are decoded as UTF-8 and compared with the same decoder's output
            // under the 4096-character limit. In "huge answer", only the first 4096 of over a
            // million characters are kept.
            EXPECT_EQ(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), expected);
            EXPECT_LE(expected.length(), 4096);
        }
        else
        {
            // A rejected answer still writes a stamp. Since no earlier cache existed, the text
            // after it is empty.
            EXPECT_EQ(text, "") << "no earlier text to keep";
        }
    }
}

TEST_F(UpdateCheckTest, FailedFetchesKeepTheOldTextUnderANewTimestamp)
{
    // The old text announces 1.2.1, which is newer than the installed 1.2.0. isUpdateAvailable
    // stays true only if a failed fetch keeps this text.
    const auto oldText = entry("1.2.1");

    LocalHttpServer::Reply notFound;
    notFound.status = 404;
    // The 404 body would announce 9.9.9 if it were read. The expected old text shows that an error
    // status discards the body.
    notFound.body = entry("9.9.9"); // an error page's body is never read as versions

    LocalHttpServer::Reply noEntry;
    // The only entry here is a pre-release, so the answer arrives but holds nothing valid.
    noEntry.body = entry("1.3.0-beta");

    LocalHttpServer::Reply silent;
    // The server accepts the connection and then never replies, so only the 5 s time-out can end
    // the fetch.
    silent.neverAnswer = true;

    LocalHttpServer::Reply cutShort;
    cutShort.body = entry("1.2.0");
    // The body arrives but the connection then stalls. Because the body says 1.2.0, an update
    // still being shown proves this incomplete answer was not used.
    cutShort.stallAfterBody = true;

    auto notFoundServer = std::make_unique<LocalHttpServer>(notFound);
    auto noEntryServer = std::make_unique<LocalHttpServer>(noEntry);
    auto silentServer = std::make_unique<LocalHttpServer>(silent);
    auto cutShortServer = std::make_unique<LocalHttpServer>(cutShort);
    // Every request is sent on to the same address again.
    auto loopServer = std::make_unique<LocalHttpServer>(
        [](const juce::String& path)
        {
            // Each reply redirects back to the very path that was asked for, so following
            // redirects would never end without a limit.
            LocalHttpServer::Reply r;
            r.status = 302;
            r.location = path;
            return r;
        });

    struct Case
    {
        const char* what;
        juce::String site;
        LocalHttpServer* server;
    };

    // "closed port" has no server to count requests on, so its null pointer skips the
    // request-count check below.
    const Case cases[] = {
        {"404", notFoundServer->address(), notFoundServer.get()},
        {"closed port", LocalHttpServer::closedPortAddress(), nullptr},
        {"redirect loop", loopServer->address(), loopServer.get()},
        {"no valid entry", noEntryServer->address(), noEntryServer.get()},
        {"never answers", silentServer->address(), silentServer.get()},
        {"answer cut short", cutShortServer->address(), cutShortServer.get()},
    };

    std::vector<juce::File> caches;
    std::vector<std::unique_ptr<UpdateCheck>> checks;
    const auto before = juce::Time::currentTimeMillis();

    for (const auto& c : cases)
    {
        caches.push_back(cacheFileNamed(c.what));
        // Each cache is stamped 25 hours old, so every check finds it stale and goes to the site.
        writeRawCache(caches.back(), std::to_string(before - 25 * hourMs) + "\n" + oldText);
        checks.push_back(makeCheck(c.site, caches.back()));
    }

    for (auto& check : checks)
        check->startOnce();

    for (size_t i = 0; i < checks.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(checks[i]->waitUntilFinished(10000));
        // This is read after the wait, so it bounds the new stamp from above.
        const auto finished = juce::Time::currentTimeMillis();

        const auto [stamp, text] = splitCache(caches[i]);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, finished);
        // The text is unchanged but the stamp is new. Any failed fetch therefore still counts as
        // the day's check, and another start within 24 hours asks no one.
        EXPECT_EQ(text, oldText);
        EXPECT_TRUE(checks[i]->isUpdateAvailable()) << "the old text still decides";

        if (c.server != nullptr)
        {
            // The loop server receives several requests, so only a lower bound holds for every
            // case.
            EXPECT_GE(c.server->requestCount(), 1);
        }

        // Elapsed time is measured from the shared start, which is valid because every check began
        // at the same moment.
        if (c.server == silentServer.get())
        {
            // Given up after the 5 s time-out (less than 100 bytes a second for 5 s), not before and
            // not much later.
            EXPECT_GE(finished - before, 4000);
            EXPECT_LT(finished - before, 8000);
        }
    }

    // Redirects are followed a few times at most.
    EXPECT_GE(loopServer->requestCount(), 2);
    // Counts the first request plus one for each redirect followed. A loop therefore stops at 1 +
    // redirectsToFollow requests.
    EXPECT_LE(loopServer->requestCount(), 1 + UpdateCheck::redirectsToFollow);

    // The next start (a new process) within 24 hours asks no one.
    const auto asked = notFoundServer->requestCount();
    // This cache was just restamped by the failed 404 fetch, so the new check finds it fresh.
    // startOnce answers from it directly, with no thread and no request.
    auto again = makeCheck(notFoundServer->address(), caches[0]);
    again->startOnce();
    EXPECT_FALSE(again->isCheckRunning());
    EXPECT_TRUE(again->isUpdateAvailable());
    EXPECT_EQ(notFoundServer->requestCount(), asked);
}

TEST_F(UpdateCheckTest, QuittingDuringASlowFetchStopsAndWritesNothing)
{
    LocalHttpServer::Reply silent;
    silent.neverAnswer = true;
    LocalHttpServer server(silent);

    const auto cache = cacheFileNamed("quit");
    // Stamped 30 hours back, so startOnce has to fetch.
    const auto stale = std::to_string(juce::Time::currentTimeMillis() - 30 * hourMs) + "\n" + entry("1.2.1");
    writeRawCache(cache, stale);

    auto check = makeCheck(server.address(), cache);
    check->startOnce();
    // startOnce came back while the request is still unanswered: the caller never waits.
    EXPECT_TRUE(check->isCheckRunning());
    // Waiting until the server has seen the request ensures the quit below happens while the
    // download is in flight.
    ASSERT_TRUE(server.waitForRequests(1, 5000));

    // The high-resolution counter times only the destructor, which has to cancel the download
    // before returning.
    const auto quitAt = juce::Time::getMillisecondCounterHiRes();
    check.reset();
    const auto stopMs = juce::Time::getMillisecondCounterHiRes() - quitAt;

    // The download is cancelled at once rather than left to run into its 5 s time-out.
    EXPECT_LT(stopMs, 2000);
    // Neither the stamp nor the text may change when the check is stopped this way.
    EXPECT_EQ(readRawCache(cache), stale) << "nothing written";
    // A single entry in the folder shows that the interrupted check left no temporary file behind.
    EXPECT_EQ(cache.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    std::cout << "stopped " << stopMs << " ms after quitting" << std::endl;
}

TEST_F(UpdateCheckTest, CacheAgeDecidesWhetherTheSiteIsAsked)
{
    LocalHttpServer::Reply reply;
    reply.body = entry("1.2.0");

    // Ages are checked on both sides of the 24-hour edge. At 24, time has moved on since the stamp
    // was written, so the cache is past the window.
    for (const auto ageHours : {0, 23, 24, 25})
    {
        SCOPED_TRACE(ageHours);
        LocalHttpServer server(reply);
        const auto cache = cacheFileNamed("age" + juce::String(ageHours));
        const auto written =
            std::to_string(juce::Time::currentTimeMillis() - ageHours * hourMs) + "\n" + entry("1.2.1");
        writeRawCache(cache, written);

        auto check = makeCheck(server.address(), cache);
        check->startOnce();
        // A cache is fresh when less than 24 hours old; 23 qualifies, while 24 and 25 do not.
        const bool fresh = ageHours < 24;

        if (fresh)
        {
            // Answered at once from the cache, without a thread or a request.
            EXPECT_FALSE(check->isCheckRunning());
            EXPECT_TRUE(check->isUpdateAvailable());
            EXPECT_EQ(server.requestCount(), 0);
            // A fresh cache is only read, never rewritten.
            EXPECT_EQ(readRawCache(cache), written);
        }
        else
        {
            ASSERT_TRUE(check->waitUntilFinished(10000));
            EXPECT_EQ(server.requestCount(), 1);
            // The site says 1.2.0 and the cache said 1.2.1. The fetched text wins, so no update is
            // shown.
            EXPECT_FALSE(check->isUpdateAvailable()) << "the site's answer replaces the cached one";
            EXPECT_EQ(splitCache(cache).second, entry("1.2.0"));
        }

        // Only the first start counts.
        check->startOnce();
        ASSERT_TRUE(check->waitUntilFinished(10000));
        EXPECT_EQ(server.requestCount(), fresh ? 0 : 1);
    }
}

TEST_F(UpdateCheckTest, ReadingTheCache)
{
    // A fixed "now" makes each age exact to the millisecond.
    const juce::int64 t = 1'700'000'000'000;
    const std::string fourKb(4096, 'v');

    struct Case
    {
        const char* what;
        std::string content;
        juce::int64 now;
        bool fresh;
        juce::String text;
    };

    // Freshness means 0 <= now - stamp < 24 h, so t + 24 h - 1 is fresh and t - 1 is not. The
    // stamp must be plain digits; a sign, trailing junk or too many digits make it stale, yet the
    // text is still returned. A CR before the line feed is accepted. The 40,000-byte file returns
    // no text at all, while the 4,100-character one is read and cut at 4096.
    const Case cases[] = {
        {"just written", "1700000000000\nabc", t, true, "abc"},
        {"last fresh millisecond", "1700000000000\nabc", t + 24 * hourMs - 1, true, "abc"},
        {"24 hours", "1700000000000\nabc", t + 24 * hourMs, false, "abc"},
        // A stamp from the future (a clock set back, a damaged file) would otherwise silence the
        // check until that date.
        {"future", "1700000000000\nabc", t - 1, false, "abc"},
        {"far future", "999999999999999999\n", t, false, ""},
        {"no line feed", "1700000000000", t, true, ""},
        {"CR LF", "1700000000000\r\nabc", t, true, "abc"},
        {"empty text", "1700000000000\n", t, true, ""},
        {"line breaks kept", "1700000000000\na\r\nb\n", t, true, "a\r\nb\n"},
        {"zero", "0\nabc", t, false, "abc"},
        {"not a number", "soon\nabc", t, false, "abc"},
        {"signed", "-5\nabc", t, false, "abc"},
        {"trailing junk", "1700000000000x\nabc", t, false, "abc"},
        {"too many digits", "99999999999999999999\nabc", t, false, "abc"},
        {"empty file", "", t, false, ""},
        {"text cut at 4096 characters", "1700000000000\n" + fourKb + "tail", t, true, fourKb},
        {"oversized file", "1700000000000\n" + std::string(40000, 'v'), t, false, ""},
    };

    const auto cache = cacheFileNamed("read");
    // readCache never contacts the site, so any address will do here.
    const auto check = makeCheck("https://olvenmark.example", cache);

    // A missing file is neither fresh nor has text.
    EXPECT_FALSE(check->readCache(t).fresh) << "no file";
    EXPECT_EQ(check->readCache(t).text, "");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeRawCache(cache, c.content);
        const auto [fresh, text] = check->readCache(c.now);
        EXPECT_EQ(fresh, c.fresh);
        EXPECT_EQ(text, c.text);
    }
}

// The cache is read on the message thread when an editor opens: whatever sits at its path must
// neither hold that thread nor be taken for a cache.
TEST_F(UpdateCheckTest, OnlyARegularFileIsReadAsTheCache)
{
    const auto now = juce::Time::currentTimeMillis();

    const auto folderCache = cacheFileNamed("folder");
    // A folder at the cache path must read as no cache.
    ASSERT_TRUE(folderCache.createDirectory());
    EXPECT_FALSE(makeCheck("https://olvenmark.example", folderCache)->readCache(now).fresh);

    // A FIFO at the path would block whoever opens it until a writer appears. The test is skipped
    // where one cannot be made.
    FifoFile fifo(cacheFileNamed("fifo"));
    if (!fifo.created())
        GTEST_SKIP() << "no FIFOs on this system";

    LocalHttpServer::Reply reply;
    reply.body = entry("1.2.1");
    LocalHttpServer server(reply);
    auto check = makeCheck(server.address(), fifo.getFile());

    // Seeded with the opposite of the expected result, so the checks below prove that readCache
    // overwrote both fields.
    UpdateCheck::CachedCheck cached{true, "x"};
    EXPECT_TRUE(finishesWithoutWaitingOn(fifo, [&] { cached = check->readCache(now); }));
    EXPECT_FALSE(cached.fresh);
    EXPECT_EQ(cached.text, "");

    // Taken as no cache at all: the site is asked, and the answer replaces the FIFO with a real cache.
    bool finished = false;
    // The full start-and-fetch must not wait on the FIFO either. The 15 s bound leaves room for
    // the 10 s wait inside it.
    EXPECT_TRUE(finishesWithoutWaitingOn(
        fifo,
        [&]
        {
            check->startOnce();
            finished = check->waitUntilFinished(10000);
        },
        15000));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(check->isUpdateAvailable());
    EXPECT_EQ(server.requestCount(), 1);
    // The path now holds a regular file with the stamp and the site's answer.
    EXPECT_EQ(splitCache(fifo.getFile()).second, entry("1.2.1"));
}

// Redirects lead on only to web addresses: a redirect elsewhere (ftp://, file://) is a failed
// check, which leaves the old text in charge, and nothing is asked at the address it names.
TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyToWebAddresses)
{
    // Stands in for an FTP server: it only has to notice whether anyone connects.
    juce::StreamingSocket ftpSite;
    ASSERT_TRUE(ftpSite.createListener(0, "127.0.0.1"));
    const auto ftpAddress = "ftp://127.0.0.1:" + juce::String(ftpSite.getBoundPort()) + "/versions.txt";

    // Serves a redirect from the versions path to the given location, the 1.2.1 entry at
    // /moved/versions.txt, and a 404 for any other path.
    const auto redirectingTo = [](const juce::String& location)
    {
        return std::make_unique<LocalHttpServer>(
            [location](const juce::String& path)
            {
                LocalHttpServer::Reply r;
                if (path == "/downloads/versions.txt")
                {
                    r.status = 302;
                    r.location = location;
                }
                else if (path == "/moved/versions.txt")
                {
                    r.body = entry("1.2.1");
                }
                else
                {
                    r.status = 404;
                }
                return r;
            });
    };

    struct Case
    {
        const char* what;
        juce::String location;
        bool followed;
    };

    // From /downloads/versions.txt, "../moved/versions.txt" resolves to /moved/versions.txt on the
    // same server. That target is served, so both path forms count as followed.
    const Case cases[] = {
        {"same site, absolute path", "/moved/versions.txt", true},
        {"same site, relative path", "../moved/versions.txt", true},
        {"ftp", ftpAddress, false},
        {"file", "file:///etc/hosts", false},
        {"no address", "", false},
    };

    // The old text is the installed version, so an update shows only if the redirect was followed
    // to the 1.2.1 entry.
    const auto oldText = entry("1.2.0");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto server = redirectingTo(c.location);
        const auto cache = cacheFileNamed(c.what);
        writeRawCache(cache, std::to_string(juce::Time::currentTimeMillis() - 25 * hourMs) + "\n" + oldText);

        auto check = makeCheck(server->address(), cache);
        check->startOnce();
        ASSERT_TRUE(check->waitUntilFinished(10000));

        EXPECT_EQ(check->isUpdateAvailable(), c.followed);
        EXPECT_EQ(splitCache(cache).second, c.followed ? entry("1.2.1") : oldText);
        // Two requests means the original plus the redirected one. One means the redirect went
        // unfollowed.
        EXPECT_EQ(server->requestCount(), c.followed ? 2 : 1);
    }

    // With a zero time-out, waitUntilReady returns 0 when nothing is waiting to be accepted, so no
    // connection was ever attempted.
    EXPECT_EQ(ftpSite.waitUntilReady(true, 0), 0) << "something connected to the ftp:// address";
}

// Scheme names compare without regard to case. An absolute path keeps the scheme, host and port. A
// bare name replaces the last path segment, and "//" takes the scheme of the original. http may
// lead to https but not back, and other schemes, an empty location and an unencoded space all give
// "".
TEST(UpdateCheckRedirects, WhereARedirectLeads)
{
    const struct
    {
        const char* from;
        const char* location;
        const char* expected; // "" when it must not be followed
    } cases[] = {
        {"https://a.example/downloads/versions.txt", "https://b.example/v.txt", "https://b.example/v.txt"},
        {"https://a.example/downloads/versions.txt", "HTTPS://b.example/v.txt", "HTTPS://b.example/v.txt"},
        {"https://a.example/downloads/versions.txt", "/other/v.txt", "https://a.example/other/v.txt"},
        {"https://a.example/downloads/versions.txt", "v2.txt", "https://a.example/downloads/v2.txt"},
        {"https://a.example/downloads/versions.txt", "//cdn.example/v.txt", "https://cdn.example/v.txt"},
        {"https://a.example", "/v.txt", "https://a.example/v.txt"},
        {"http://127.0.0.1:8080/downloads/versions.txt", "/v.txt", "http://127.0.0.1:8080/v.txt"},
        {"http://127.0.0.1:8080/downloads/versions.txt", "https://a.example/v.txt",
         "https://a.example/v.txt"},
        // Never from an encrypted address down to a plain one.
        {"https://a.example/downloads/versions.txt", "http://a.example/v.txt", ""},
        {"http://a.example/downloads/versions.txt", "ftp://a.example/v.txt", ""},
        {"https://a.example/downloads/versions.txt", "ftp://a.example/v.txt", ""},
        {"https://a.example/downloads/versions.txt", "FTP://a.example/v.txt", ""},
        {"https://a.example/downloads/versions.txt", "file:///etc/passwd", ""},
        {"https://a.example/downloads/versions.txt", "gopher://a.example/", ""},
        {"https://a.example/downloads/versions.txt", "javascript:alert(1)", ""},
        {"https://a.example/downloads/versions.txt", "", ""},
        {"https://a.example/downloads/versions.txt", "https://a.example/a b", ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::resolveRedirect(c.from, c.location), juce::String(c.expected))
            << c.from << " -> " << c.location;
}

TEST_F(UpdateCheckTest, WritingTheCache)
{
    const auto cache = cacheFileNamed("write");
    const auto check = makeCheck("https://olvenmark.example", cache);

    // Folders are made as needed; the bytes are exactly the stamp, a line feed and the text, with
    // no byte-order mark and no line-end conversion; no temporary file is left behind.
    ASSERT_TRUE(check->writeCache(1'234'567'890'123,
                                  juce::String::fromUTF8("Olvenmark Channel Strip 1.2.1\r\nand \xc3\xa9")));
    // Thirteen stamp digits, one line feed, then the text as UTF-8. The CR LF inside the text is
    // stored unchanged.
    EXPECT_EQ(readRawCache(cache), "1234567890123\nOlvenmark Channel Strip 1.2.1\r\nand \xc3\xa9");
    // One entry shows no temporary file is left beside the cache.
    EXPECT_EQ(cache.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    // Empty text leaves only the stamp and its line feed.
    ASSERT_TRUE(check->writeCache(1'234'567'890'124, ""));
    EXPECT_EQ(readRawCache(cache), "1234567890124\n");

    // Hosts starting together make the same folders at the same moment: every writer that loses
    // the race for a folder still writes its file.
    for (int round = 0; round < 20; ++round)
    {
        // All eight caches sit in sibling folders under the same two parent folders. Every writer
        // therefore has to create that shared path at about the same moment, and twenty rounds
        // make the collision likely.
        const auto root = cacheFileNamed("race" + juce::String(round));
        std::vector<std::unique_ptr<UpdateCheck>> writers;
        for (int i = 0; i < 8; ++i)
            writers.push_back(
                makeCheck("https://olvenmark.example",
                          root.getSiblingFile("w" + juce::String(i)).getChildFile("update-check.txt")));
        // The threads add to this counter at the same time, hence the atomic.
        std::atomic<int> written{0};
        std::vector<std::thread> threads;
        for (auto& writer : writers)
            threads.emplace_back([&writer, &written] { written += writer->writeCache(1, "x") ? 1 : 0; });
        for (auto& thread : threads)
            thread.join();
        // All eight writes succeed in every round, including those whose folder creation raced
        // with another writer.
        ASSERT_EQ(written.load(), 8) << "round " << round;
    }

    // Where the folder cannot be made, writing fails quietly and the check still decides from the
    // site's answer.
    LocalHttpServer::Reply reply;
    reply.body = entry("1.2.1");
    LocalHttpServer server(reply);
    const auto blocked = cacheFileNamed("blocked");
    ASSERT_TRUE(blocked.getParentDirectory().getParentDirectory().createDirectory());
    // A regular file takes the name the cache's parent folder needs, so that folder can never be
    // made.
    ASSERT_TRUE(blocked.getParentDirectory().replaceWithText("a file where the folder should be"));

    auto blockedCheck = makeCheck(server.address(), blocked);
    // writeCache reports the failure through its return value rather than throwing.
    EXPECT_FALSE(blockedCheck->writeCache(1, "x"));
    blockedCheck->startOnce();
    ASSERT_TRUE(blockedCheck->waitUntilFinished(10000));
    // The answer is used for this session even though it could not be cached.
    EXPECT_TRUE(blockedCheck->isUpdateAvailable());
    EXPECT_FALSE(blocked.exists());
}

TEST_F(UpdateCheckTest, VersionComparison)
{
    struct Case
    {
        const char* a;
        const char* b;
        // True when a is strictly newer than b.
        bool newer;
    };

    // Parts compare as whole numbers, and missing trailing parts count as zero. So "1.2" equals
    // "1.2.0", "1.02" equals "1.2", and "1.10" is newer than "1.2.0". An empty version is neither
    // newer nor older than anything.
    const Case cases[] = {
        {"1.2.1", "1.2.0", true},
        {"1.2.0", "1.2.0", false},
        {"1.1.9", "1.2.0", false},
        {"1.3", "1.2.9", true},
        {"1.10", "1.2.0", true},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.0.1", "1.2.0", true},
        {"2", "1.99.99", true},
        {"1.02", "1.2", false},
        {"1..3", "1.0.3", false},
        {"1.2.0", "1..3", true},
        {"", "1.2.0", false},
        {"1.2.0", "", false},
        // Parts too long for any integer still compare as whole numbers.
        {"99999999999999999999999.0", "1.2.0", true},
        {"1.99999999999999999999999", "1.99999999999999999999998", true},
        {"1.99999999999999999999998", "1.99999999999999999999999", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.a) + " vs " + c.b);
        EXPECT_EQ(UpdateCheck::isNewerVersion(c.a, c.b), c.newer);
    }
}

TEST_F(UpdateCheckTest, TextFromTheNetworkIsDecodedWithoutTrust)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int maxChars;
        juce::String expected;
    };

    // U+FFFD, the replacement for every byte that cannot start or continue a valid sequence.
    const juce::String r = juce::String::charToString(0xfffd);
    // Each bad byte becomes its own replacement character. A cut-off three-byte sequence therefore
    // gives two, an overlong pair two, a surrogate three, and a value above U+10FFFF four.
    // maxChars counts characters, not bytes, as the three two-byte characters cut to two show. NUL
    // is replaced too.
    const Case cases[] = {
        {"ASCII", "abc", 10, "abc"},
        {"multi-byte", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b", 10,
         juce::String::fromUTF8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b")},
        {"cut at a character count", "\xc3\xa9\xc3\xa9\xc3\xa9", 2,
         juce::String::fromUTF8("\xc3\xa9\xc3\xa9")},
        {"sequence cut off at the end", "a\xe2\x82", 10, "a" + r + r},
        {"overlong",
         "\xc0\xaf"
         "b",
         10, r + r + "b"},
        {"surrogate", "\xed\xa0\x80", 10, r + r + r},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 10, r + r + r + r},
        {"stray continuation", "\x80z", 10, r + "z"},
        {"NUL", std::string("a\0b", 3), 10, "a" + r + "b"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UpdateCheck::decodeUntrustedText(c.bytes.data(), c.bytes.size(), c.maxChars), c.expected);
    }
}

TEST_F(UpdateCheckTest, TheServicesObjectMakesOneCheckThatWaitsForAnEditor)
{
    // The shipped check asks the maker's https site and caches in the user's application data.
    {
        // Built with no locations, so it uses the shipped site and cache path. The block ends
        // before the local server is set up.
        SharedServices services;
        auto& check = services.updateCheck();
        EXPECT_TRUE(SharedServices::makerAddress().startsWith("https://"));
        EXPECT_FALSE(SharedServices::makerAddress().endsWithChar('/'));
        EXPECT_EQ(check.getVersionsUrl(), SharedServices::makerAddress() + "/downloads/versions.txt");
        EXPECT_EQ(check.getDownloadPageUrl(), SharedServices::makerAddress() + "/download/channel-strip/");
        EXPECT_EQ(check.getCacheFile(),
                  juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                      .getChildFile("Olvenmark Audio/update-check.txt"));
        EXPECT_FALSE(check.hasStarted());
        EXPECT_FALSE(check.isCheckRunning());
    }

    // Pointed at a local server, creating and destroying services asks nothing; the first start does.
    LocalHttpServer::Reply reply;
    reply.body = entry("1.2.1");
    LocalHttpServer server(reply);
    const auto cache = cacheFileNamed("services");
    {
        // ServiceLocations takes the settings file, the site and the cache, in that order. Only
        // the site and the cache matter to the update check here.
        SharedServices services(ServiceLocations{{}, server.address(), cache});
        auto& check = services.updateCheck();
        EXPECT_EQ(check.getVersionsUrl(), server.address() + "/downloads/versions.txt");
        EXPECT_EQ(check.getCacheFile(), cache);
        EXPECT_FALSE(check.hasStarted());
        // The pause gives any start at construction time a chance to reach the server, which must
        // not happen.
        juce::Thread::sleep(200);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_FALSE(cache.exists());

        check.startOnce();
        // A repeated start must not send a second request.
        check.startOnce();
        ASSERT_TRUE(check.waitUntilFinished(10000));
        EXPECT_TRUE(check.isUpdateAvailable());
        EXPECT_EQ(server.requestCount(), 1) << "one request however often it is started";
    }
}
} // namespace
