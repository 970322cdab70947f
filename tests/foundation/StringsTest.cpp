// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "foundation/RefCounting.h"
#include "foundation/StringPairs.h"
#include "foundation/TString.h"

using namespace KW;

// An empty TString reports zero capacity while c_str() still yields "", so it points at a
// terminator it does not own; Clear on it must leave the capacity at 0.
TEST(TString, EmptyOwnsNothing) {
    TString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_STREQ(s.c_str(), "");
    s.Clear();  // must not write into the shared NUL byte's neighbours
    EXPECT_EQ(s.Capacity(), 0u);
}

// Lengths 30 and 31 fall on opposite sides of a growth step: 30 characters get a 32-byte buffer,
// while 31 already get 64.
TEST(TString, GrowthSteps) {
    TString a;
    a.SetLength(30);
    EXPECT_EQ(a.Capacity(), 32u);
    TString b;
    b.SetLength(31);
    EXPECT_EQ(b.Capacity(), 64u);
    b.SetLength(2);  // shortening keeps the buffer
    EXPECT_EQ(b.Capacity(), 64u);
    EXPECT_EQ(b.Length(), 2);
}

// Covers appending a C string, a single char and another TString. The copy check shows that a copy
// gets its own buffer.
TEST(TString, AppendAndCopy) {
    TString s("ab");
    s += "cd";
    s += 'e';
    s += TString("fg");
    EXPECT_STREQ(s.c_str(), "abcdefg");
    TString copy(s);
    copy += "!";
    EXPECT_STREQ(s.c_str(), "abcdefg");  // copies never share bytes
    s.Append(s);                          // appending itself
    EXPECT_STREQ(s.c_str(), "abcdefgabcdefg");
    s = s.c_str() + 7;                    // assigning its own tail
    EXPECT_STREQ(s.c_str(), "abcdefg");
}

// Printf returns the length it wrote: 200 'x', one '-' and one '7' make 202. A null format returns
// 0 and leaves the string empty.
TEST(TString, Printf) {
    TString s;
    std::string longText(200, 'x');
    EXPECT_EQ(s.Printf("%s-%d", longText.c_str(), 7), 202);
    EXPECT_EQ(std::string(s.c_str()), longText + "-7");
    EXPECT_EQ(s.Printf(nullptr), 0);
    EXPECT_STREQ(s.c_str(), "");

    TString t("ab");
    // ConcatPrintf returns the whole length after appending ("ab" plus "5" is 3), not the count of
    // new characters.
    EXPECT_EQ(t.ConcatPrintf("%d", 5), 3);
    EXPECT_STREQ(t.c_str(), "ab5");
    t.ConcatPrintf(nullptr);  // a null format empties the whole string
    EXPECT_STREQ(t.c_str(), "");
}

// The arguments point into the buffer that Printf overwrites. The expected results show they are
// read as they were before the call.
TEST(TString, PrintfWithArgumentsFromItself) {
    TString s("hello");
    s.Printf("[%s|%s]", s.c_str(), s.c_str());
    EXPECT_STREQ(s.c_str(), "[hello|hello]");
    s.ConcatPrintf("%s", s.c_str());
    EXPECT_STREQ(s.c_str(), "[hello|hello][hello|hello]");
}

TEST(TString, PrintfFailureLeavesStringAlone) {
    // A wide-character argument that cannot be converted makes vsnprintf
    // return -1; that is a failure, not a reason to grow forever.
    TString s("keep");
    // The -1 from the formatter comes back as the result, and the old contents stay.
    EXPECT_EQ(s.Printf("%ls", L"\xD800"), -1);
    EXPECT_STREQ(s.c_str(), "keep");
}

// Creates a unique empty file when constructed and unlinks it when destroyed. Write replaces the
// whole content in binary mode.
class TempFile {
public:
    TempFile() {
        char name[] = "/tmp/kwtestXXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
    void Write(const std::vector<unsigned char>& bytes) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string path;
};

// The second argument of LoadFromFile asks for wide-text detection. An empty file, a missing path
// and a null path all fail.
TEST(TString, LoadFromFile) {
    TempFile file;
    TString s;
    file.Write({});
    EXPECT_FALSE(s.LoadFromFile(file.path.c_str(), false));  // size 0
    EXPECT_FALSE(s.LoadFromFile("/nonexistent/file", false));
    EXPECT_FALSE(s.LoadFromFile(nullptr, false));

    file.Write({'a', 0, 'b'});
    // An embedded NUL byte does not end the load, so Length is 3 and the byte after the NUL is
    // still reachable.
    ASSERT_TRUE(s.LoadFromFile(file.path.c_str(), false));
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s[2], 'b');

    // Wide text: FEFF marks little-endian units, FFFE byte-swapped ones.
    file.Write({0xFF, 0xFE, 0, 0, 'H', 0, 0, 0, 'i', 0, 0, 0});
    // Each unit, the marker included, takes four bytes, so 12 bytes decode to two characters.
    ASSERT_TRUE(s.LoadFromFile(file.path.c_str(), true));
    EXPECT_STREQ(s.c_str(), "Hi");
    file.Write({0xFE, 0xFF, 0, 0, 0, 'O', 0, 0, 0, 'k', 0, 0});
    ASSERT_TRUE(s.LoadFromFile(file.path.c_str(), true));
    EXPECT_STREQ(s.c_str(), "Ok");
    file.Write({'p', 'l', 'a', 'i', 'n'});
    // Without a marker, the bytes load unchanged even when wide detection is asked for.
    ASSERT_TRUE(s.LoadFromFile(file.path.c_str(), true));
    EXPECT_STREQ(s.c_str(), "plain");

    EXPECT_TRUE(TString("saved").SaveToFile(file.path.c_str()));
    ASSERT_TRUE(s.LoadFromFile(file.path.c_str(), false));
    EXPECT_STREQ(s.c_str(), "saved");
    // Saving into a directory that does not exist returns false.
    EXPECT_FALSE(s.SaveToFile("/nonexistent/dir/file"));
}

// Names match whole and without regard to case, and the first match wins. "VALUE" finds index 1
// rather than the longer "values" or the later "Value". A prefix, a null name or an index past
// Count give "" or -1.
TEST(StringPairs, Lookups) {
    StringPairs pairs;
    pairs.Add("values", "many");
    pairs.Add("value", "one");
    pairs.Add("Value", "shadowed");
    EXPECT_EQ(pairs.IndexOfNameI("VALUE"), 1);
    EXPECT_STREQ(pairs.ValueByNameI("VALUE").c_str(), "one");
    EXPECT_STREQ(pairs.ValueByNameI("val").c_str(), "");
    EXPECT_STREQ(pairs.ValueByNameI(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_EQ(pairs.IndexOfNameI(nullptr), -1);
    EXPECT_STREQ(pairs.ValueByNameI(TString("VALUES")).c_str(), "many");
    EXPECT_STREQ(pairs.Entry(2).c_str(), "shadowed");
    EXPECT_STREQ(pairs.Entry(pairs.Count()).c_str(), "");
}

namespace {
// Appends its id to the shared log when destroyed, so the test can read back the order of
// deletion.
struct Tracked {
    explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    ~Tracked() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

// Counts its own deletion, which tells a release that frees the object from one that only drops a
// reference.
struct Counted : RefCounting {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() override { ++*deletions; }
    int* deletions;
};
}  // namespace

// After removing id 0 and adding ids 3 to 39, 39 pointers remain, and they need a capacity of 64.
// Clearing the log leaves only the deletions done by the destructor.
TEST(Array, OwnedRemoveAndDestroyOrder) {
    std::vector<int> log;
    {
        OwnedArray<Tracked> items;
        for (int i = 0; i < 3; ++i) items.Add(new Tracked(i, &log));
        items.Remove(0);
        EXPECT_EQ(log, std::vector<int>{0});
        ASSERT_EQ(items.Count(), 2u);
        EXPECT_EQ(items[0]->id, 1);
        EXPECT_EQ(items[1]->id, 2);
        items.Remove(2);  // not below the count: nothing happens
        EXPECT_EQ(items.Count(), 2u);
        for (int i = 3; i < 40; ++i) items.Add(new Tracked(i, &log));
        EXPECT_EQ(items.Capacity(), 64u);
        log.clear();
    }
    ASSERT_EQ(log.size(), 39u);
    EXPECT_EQ(log.front(), 39);  // last first
    EXPECT_EQ(log.back(), 1);
}

// The extra AddRef keeps the shared object alive with a count of 1 after the array releases it.
// Only the unshared object is freed, hence one deletion.
TEST(Array, ReleasePolicyReleasesOnce) {
    int deletions = 0;
    Counted* shared = new Counted(&deletions);
    shared->AddRef();
    {
        RefArray<Counted> items;
        items.Add(shared);
        items.Add(new Counted(&deletions));
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(shared->RefCount(), 1);
    shared->Release();
    EXPECT_EQ(deletions, 2);
}

TEST(Array, InsertAndValues) {
    ValueArray<int> values;
    values.Add(1);
    values.Add(3);
    // Insert shifts the later elements up: [1,3] becomes [1,2,3], then inserting at 0 gives
    // [0,1,2,3].
    values.Insert(1, 2);
    values.Insert(0, 0);
    ASSERT_EQ(values.Count(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[uint32_t(i)], i);
    values.Clear();
    EXPECT_EQ(values.Capacity(), 0u);
}

namespace {
// Gives the closures a void method, a bool method and a three-argument method with a reference
// parameter to bind.
struct Target {
    int sum = 0;
    void Add(int v) { sum += v; }
    bool Check(int v) { return v == sum; }
    bool Three(int a, const int& b, int c) { return a + b + c == sum; }
};
}  // namespace

// InstallClosure stores a clone, so the slot never holds &add. Passing the slot's own object keeps
// it, and passing null empties the slot. The sums traced are 5+2=7, and 1+2+4=7 for the cloned
// three-argument call.
TEST(Closure, BindAndInstall) {
    Target target;
    ClosureDispMethod_1<Target, int> add(&target, &Target::Add);
    ClosureDispatcher_1<int>* slot = nullptr;
    InstallClosure<ClosureDispatcher_1<int>>(slot, &add);
    ASSERT_NE(slot, &add);
    (*slot)(5);
    InstallClosure<ClosureDispatcher_1<int>>(slot, slot);  // same object: kept
    (*slot)(2);
    EXPECT_EQ(target.sum, 7);
    ClosureDispMethod_1R<Target, int, bool> check(&target, &Target::Check);
    EXPECT_TRUE(check(7));
    ClosureDispMethod_3R<Target, int, const int&, int, bool> three(&target, &Target::Three);
    std::unique_ptr<ClosureDispatcher_3R<int, const int&, int, bool>> copy(three.Clone());
    EXPECT_TRUE((*copy)(1, 2, 4));
    InstallClosure<ClosureDispatcher_1<int>>(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
}
