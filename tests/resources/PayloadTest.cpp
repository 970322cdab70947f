// SPDX-License-Identifier: GPL-3.0-or-later
// Payloads through the registry without a GL or audio device: sound effects
// load (silently) from WAV files, songs never load as payloads, and probe
// entries record what the registry asks of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AudioFixtures.h"
#include "audio/Sound.h"
#include "core/GameManager.h"
#include "foundation/Log.h"
#include "render/Texture.h"
#include "resources/ResourcesFixture.h"

using namespace KW;
using restest::RegistryTest;

namespace {

std::string SmallWav() { return audiotest::Wav(audiotest::Sine(440, 0.01, 8000, 1, 0.5), 1, 8000, 16); }

// Records the calls the registry makes; wake-up results are preset.
class ProbeResource : public Resource {
public:
    ProbeResource(const char* name, std::vector<std::string>* log_, bool wakes = true)
        : Resource(GenerateHashFromString(name), "", 8), label(name), log(log_), wake_result(wakes) {}
    void PurgeIfUnused() override { log->push_back(label + ":purge"); }
    bool LoadPayload() override { return false; }
    void Sleep() override { log->push_back(label + ":sleep"); }
    bool WakeUp() override {
        log->push_back(label + ":wake");
        return wake_result;
    }
    RefCounting* GetPayload() const override { return nullptr; }
    ResourceType GetType() const override { return ResourceType_None; }

    std::string label;
    std::vector<std::string>* log;
    bool wake_result;
};

struct ProgressLog {
    void Heard(Resource* r) { ids.push_back(r->GetId()); }
    std::vector<unsigned> ids;
};

TEST_F(RegistryTest, SoundLoadsOnFirstUseAndIsCounted) {
    Touch("beep.wav", SmallWav());
    ASSERT_TRUE(Parse(R"(<res><sounds><param id="volume" value="0.25"/>
        <item value="beep.wav"/></sounds><alias id="bop" value="beep"/></res>)"));
    Resources& r = Resources::Access();
    ProgressLog progress;
    ClosureDispMethod_1<ProgressLog, Resource*> callback(&progress, &ProgressLog::Heard);
    r.SetProgressCallback(&callback);

    Resource* entry = Find("beep");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetPayload(), nullptr);  // listed, not loaded
    Sound* sound = r.Acquire<Sound>(GenerateHashFromString("beep"));
    ASSERT_NE(sound, nullptr);
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.25f);  // parameters reach the payload
    EXPECT_EQ(sound->GetID(), GenerateHashFromString("beep"));
    EXPECT_EQ(sound->RefCount(), 2);  // the registry's and ours
    EXPECT_EQ(progress.ids, std::vector<unsigned>{GenerateHashFromString("beep")});

    // Through the alias: the same payload, no second progress report.
    Sound* again = r.Acquire<Sound>(GenerateHashFromString("bop"));
    EXPECT_EQ(again, sound);
    EXPECT_EQ(progress.ids.size(), 1u);
    again->Release();

    // A texture asked for under a sound's name is not handed out.
    EXPECT_EQ(r.Acquire<Texture2D>(GenerateHashFromString("beep")), nullptr);
    EXPECT_EQ(r.Acquire<Sound>(GenerateHashFromString("nothing")), nullptr);

    r.PurgeUnused();
    EXPECT_EQ(entry->GetPayload(), sound);  // still held by us
    sound->Release();
    r.PurgeUnused();
    EXPECT_EQ(entry->GetPayload(), nullptr);

    // Used again: loaded again from the file, and reported again.
    sound = r.Acquire<Sound>(GenerateHashFromString("beep"));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(progress.ids.size(), 2u);
    sound->Release();
    r.ClearProgressCallback();
}

TEST_F(RegistryTest, FailedPayloadsStayUnloaded) {
    Touch("broken.wav", "RIFF....WAVEjunk");
    Touch("song.ogg", "OggS");
    Touch("gone.wav", SmallWav());
    ASSERT_TRUE(Parse(R"(<res><sounds><item value="broken.wav"/><item value="gone.wav"/></sounds>
        <music><item value="song.ogg"/></music></res>)"));
    Resources& r = Resources::Access();
    // Gone between the list and the first use.
    remove((dir / "gone.wav").c_str());
    testing::internal::CaptureStderr();
    for (const char* name : {"broken", "song", "gone"}) {
        SCOPED_TRACE(name);
        Resource* entry = Find(name);
        ASSERT_NE(entry, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(r.Load(entry));
            EXPECT_EQ(entry->GetPayload(), nullptr);
        }
    }
    // Each failed sound is told once; the song is no fault of its file.
    const std::string says = std::string(program_invocation_short_name) + ": cannot load the sound '";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              says + Find("broken")->GetPath().c_str() + "': the engine cannot decode its contents\n" + says +
                  Find("gone")->GetPath().c_str() + "': No such file or directory\n");
    ForgetLoadFailures();
    // A song is streamed by the music manager from the entry's path; it is
    // never a payload, whatever the file holds.
    Touch("song.ogg", SmallWav());
    EXPECT_FALSE(r.Load(Find("song")));
}

TEST_F(RegistryTest, SleepPurgesFirstAndWakeUpAsksEveryEntry) {
    std::vector<std::string> log;
    Resources& r = Resources::Access();
    r.Add(new ProbeResource("a", &log, false));
    r.Add(new ProbeResource("b", &log, true));
    r.Add(new ProbeResource("c", &log, false));
    r.Sleep();
    EXPECT_EQ(log, (std::vector<std::string>{"a:purge", "b:purge", "c:purge", "a:sleep", "b:sleep",
                                            "c:sleep"}));
    log.clear();
    // The first failure does not spare the others their wake-up.
    EXPECT_FALSE(r.WakeUp());
    EXPECT_EQ(log, (std::vector<std::string>{"a:wake", "b:wake", "c:wake"}));
    log.clear();
    r.PurgeUnused();
    EXPECT_EQ(log, (std::vector<std::string>{"a:purge", "b:purge", "c:purge"}));
}

TEST_F(RegistryTest, SoundSleepsAndWakesFromItsFile) {
    Touch("beep.wav", SmallWav());
    ASSERT_TRUE(Parse(R"(<res><sounds><item value="beep.wav"/></sounds></res>)"));
    Resources& r = Resources::Access();
    Sound* sound = r.Acquire<Sound>(GenerateHashFromString("beep"));
    ASSERT_NE(sound, nullptr);
    r.Sleep();
    EXPECT_EQ(Find("beep")->GetPayload(), sound);  // kept: we hold it
    // Without a device the sound has no buffer, so waking reads the file
    // again; a file gone by then makes the wake-up fail.
    EXPECT_TRUE(r.WakeUp());
    dir.Write("beep.wav", "");
    EXPECT_FALSE(r.WakeUp());
    sound->Release();
}

TEST_F(RegistryTest, PayloadsSleepWhenTheManagerSleepsMidWake) {
    // Payloads loaded while the manager wakes up (the wake-up screen's
    // textures) belong to the context of the moment: a sleep then, before
    // that context goes away, must reach them too.
    std::vector<std::string> log;
    GameManager::Destroy();
    GameManager& manager = GameManager::Access();
    Resources::Access().Add(new ProbeResource("p", &log));
    manager.Sleep();
    EXPECT_EQ(manager.SleepPhase(), 4);
    EXPECT_EQ(std::count(log.begin(), log.end(), "p:sleep"), 1);
    manager.Render();  // one wake-up step
    EXPECT_EQ(manager.SleepPhase(), 3);
    manager.Sleep();
    EXPECT_EQ(std::count(log.begin(), log.end(), "p:sleep"), 2);
    GameManager::Destroy();
}

}  // namespace
