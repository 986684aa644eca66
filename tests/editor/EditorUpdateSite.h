#pragma once

#include "common/LocalHttpServer.h"
#include "settings/ServiceLocations.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <mutex>
#include <string>

// Every editor the editor tests open checks for updates against this local site and a cache in a
// temporary folder (the services the tests give their processors say so), never the maker's site or
// the user's own cache. The cache starts fresh and
// empty, so an editor shows no tag and asks no one unless a test changes that.
class EditorUpdateSite : public ::testing::Environment
{
public:
    static EditorUpdateSite& get()
    {
        static auto* const site =
            static_cast<EditorUpdateSite*>(::testing::AddGlobalTestEnvironment(new EditorUpdateSite));
        return *site;
    }

    void SetUp() override
    {
        server = std::make_unique<LocalHttpServer>(
            [this](const juce::String&)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                LocalHttpServer::Reply reply;
                reply.body = body;
                return reply;
            });
        writeCache(0, "");
    }

    void TearDown() override
    {
        server.reset();
        folder.deleteRecursively();
    }

    // The places of an editor test's services: its own settings file, this site and this cache.
    ServiceLocations locations(const juce::File& settingsFile) const
    {
        return {settingsFile, server->address(), cacheFile()};
    }

    juce::File cacheFile() const
    {
        return folder.getChildFile("Olvenmark Audio").getChildFile("update-check.txt");
    }

    // The cache as a check made `ageHours` ago with this versions text would have left it.
    void writeCache(int ageHours, const juce::String& text) const
    {
        ASSERT_TRUE(cacheFile().getParentDirectory().createDirectory());
        const auto stamp =
            juce::Time::currentTimeMillis() - static_cast<juce::int64>(ageHours) * 60 * 60 * 1000;
        ASSERT_TRUE(cacheFile().replaceWithText(juce::String(stamp) + "\n" + text, false, false, nullptr));
    }

    // What the site answers from now on.
    void setVersionsText(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        body = text;
    }

    LocalHttpServer& site() { return *server; }

private:
    std::mutex mutex;
    std::string body;
    std::unique_ptr<LocalHttpServer> server;
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-editor-update-site-" + juce::Uuid().toString());
};
