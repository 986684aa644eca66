#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A real HTTP/1.1 server for tests, listening on 127.0.0.1 only, on a port the system picks. Each
// request is answered on the server's own thread by the handler, which gets the request path and
// must be thread-safe. A reply can instead hold the connection open without a byte of answer (a
// server that never answers) until the server is destroyed.
class LocalHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        std::string body; // bytes, sent as they are
        juce::String location;
        bool neverAnswer = false;
        // Announces 1000 bytes more than the body holds, sends the body and then nothing more.
        bool stallAfterBody = false;
    };

    using Handler = std::function<Reply(const juce::String& path)>;

    explicit LocalHttpServer(Handler requestHandler)
        : juce::Thread("test HTTP server"), handler(std::move(requestHandler))
    {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        // A client that hangs up before the whole reply is written (as one that reads only what it
        // needs does) must fail the write, not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        listening = listener.createListener(0, "127.0.0.1");
        EXPECT_TRUE(listening) << "cannot listen on 127.0.0.1";
        startThread();
    }

    // A server that always gives the same reply.
    explicit LocalHttpServer(Reply reply) : LocalHttpServer([reply](const juce::String&) { return reply; }) {}

    ~LocalHttpServer() override
    {
        signalThreadShouldExit();
        stopThread(5000);
        listener.close();
    }

    int port() const
    {
        return listener.getBoundPort();
    }
    juce::String address() const
    {
        return "http://127.0.0.1:" + juce::String(port());
    }
    int requestCount() const
    {
        return requests.load();
    }

    bool waitForRequests(int count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);

        while (requests.load() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep(5);
        }

        return true;
    }

    // An address on 127.0.0.1 where nothing listens: a port the system just handed out and took back.
    static juce::String closedPortAddress()
    {
        juce::StreamingSocket probe;
        EXPECT_TRUE(probe.createListener(0, "127.0.0.1"));
        const auto port = probe.getBoundPort();
        probe.close();
        return "http://127.0.0.1:" + juce::String(port);
    }

private:
    void run() override
    {
        while (listening && !threadShouldExit())
        {
            if (listener.waitUntilReady(true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());

            if (client == nullptr)
                continue;

            const auto path = readRequestPath(*client);

            if (path.isEmpty())
                continue;

            const auto reply = handler(path);
            ++requests;

            if (!reply.neverAnswer)
                send(*client, reply);

            if (reply.neverAnswer || reply.stallAfterBody)
                held.push_back(std::move(client));
            else
                client->close();
        }
    }

    // The path of the request line; empty when no complete request head arrives within a second.
    juce::String readRequestPath(juce::StreamingSocket& client)
    {
        std::string head;
        char buffer[1024];
        const auto end = juce::Time::getMillisecondCounter() + 1000;

        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 &&
               juce::Time::getMillisecondCounter() < end && !threadShouldExit())
        {
            if (client.waitUntilReady(true, 20) != 1)
                continue;

            const auto got = client.read(buffer, sizeof(buffer), false);

            if (got <= 0)
                return {};

            head.append(buffer, static_cast<size_t>(got));
        }

        const auto requestLine = juce::String(head.substr(0, head.find("\r\n")));
        return requestLine.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
    }

    static void send(juce::StreamingSocket& client, const Reply& reply)
    {
        juce::String head;
        head << "HTTP/1.1 " << reply.status << " " << reasonFor(reply.status) << "\r\n"
             << "Content-Type: text/plain; charset=utf-8\r\n"
             << "Content-Length: "
             << static_cast<juce::int64>(reply.body.size() + (reply.stallAfterBody ? 1000 : 0)) << "\r\n"
             << "Connection: close\r\n";

        if (reply.location.isNotEmpty())
            head << "Location: " << reply.location << "\r\n";

        head << "\r\n";
        auto bytes = head.toStdString() + reply.body;

        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto n = client.write(bytes.data() + sent, static_cast<int>(bytes.size() - sent));

            if (n <= 0)
                break;

            sent += static_cast<size_t>(n);
        }
    }

    static const char* reasonFor(int status)
    {
        switch (status)
        {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        default:
            return "Status";
        }
    }

    Handler handler;
    juce::StreamingSocket listener;
    bool listening = false;
    std::atomic<int> requests{0};
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
};
