// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "foundation/Hash.h"
#include "layout/Layout.h"
#include "layout/LayoutEvents.h"

using namespace KW;

namespace {

TEST(LayoutEventsTest, NamesAndIdsMatch) {
    // Each name in the table maps back to its own index.
    for (int id = 0; id < int(LayoutEvent_Count); ++id)
        EXPECT_EQ(LayoutEventFromName(layout_event_names[id]), id);
    // A misspelt name and a null pointer both give -1.
    EXPECT_EQ(LayoutEventFromName("on_clik"), -1);
    EXPECT_EQ(LayoutEventFromName(nullptr), -1);
}

// A branch holds its item's events plus its own; a data file with many of
// them must load and run, not end the game.
TEST(LayoutEventsTest, ContainersHoldAsManyRecordsAsTheFileGives) {
    Layout layout(nullptr, nullptr, nullptr);
    Layout_EventsContainer item, branch;
    char name[16];
    for (int i = 0; i < 10; ++i) {
        snprintf(name, sizeof(name), "item%d", i);
        ASSERT_TRUE(item.Add(LayoutEvent_OnClick, TString(name), TString("1"), nullptr));
    }
    // branch starts with the item's 10 records and adds 7 more, for 17; item keeps its 10.
    branch.Copy(item);
    for (int i = 0; i < 7; ++i) {
        snprintf(name, sizeof(name), "branch%d", i);
        // The value =2 is expected to set the variable to 2.
        ASSERT_TRUE(branch.Add(LayoutEvent_OnClick, TString(name), TString("=2"), nullptr));
    }
    EXPECT_EQ(branch.Count(), 17u);
    EXPECT_EQ(item.Count(), 10u);
    EXPECT_TRUE(branch.ExecuteEvents(LayoutEvent_OnClick, &layout, nullptr));
    EXPECT_STREQ(layout.GetVariable("item9").c_str(), "1");
    EXPECT_STREQ(layout.GetVariable("branch6").c_str(), "2");
    // An id equal to the count is out of range and is refused.
    EXPECT_FALSE(item.Add(LayoutEvent_Count, TString("x"), TString("1"), nullptr));
}

TEST(LayoutEventsTest, OnlyRecordsOfTheFiredIdRunInFileOrder) {
    Layout layout(nullptr, nullptr, nullptr);
    Layout_EventsContainer events;
    // A value starting with a dot appends to the variable: the two on_enter records run in file
    // order and leave log as ab.
    events.Add(LayoutEvent_OnEnter, TString("log"), TString(".a"), nullptr);
    events.Add(LayoutEvent_OnClick, TString("back_click"), TString("1"), nullptr);
    events.Add(LayoutEvent_OnEnter, TString("log"), TString(".b"), nullptr);
    EXPECT_TRUE(events.Has(LayoutEvent_OnEnter));
    EXPECT_FALSE(events.Has(LayoutEvent_OnLeft));

    EXPECT_TRUE(events.ExecuteEvents(LayoutEvent_OnEnter, &layout, nullptr));
    EXPECT_STREQ(layout.GetVariable("log").c_str(), "ab");
    EXPECT_FALSE(layout.IsVariableTrue("back_click"));
    // No record has this id, so nothing runs and false is returned.
    EXPECT_FALSE(events.ExecuteEvents(LayoutEvent_OnDown, &layout, nullptr));
    EXPECT_TRUE(events.ExecuteEvents(LayoutEvent_OnClick, &layout, nullptr));
    EXPECT_TRUE(layout.IsVariableTrue("back_click"));

    // The copy is exact: the same records in the same order.
    Layout_EventsContainer copy;
    // The copy replaces this record: afterwards the counts match and every record is equal.
    copy.Add(LayoutEvent_OnUp, TString("gone"), TString("1"), nullptr);
    copy.Copy(events);
    ASSERT_EQ(copy.Count(), events.Count());
    for (uint32_t i = 0; i < copy.Count(); ++i) {
        EXPECT_EQ(copy.At(i)->id, events.At(i)->id);
        EXPECT_EQ(copy.At(i)->variable, events.At(i)->variable);
        EXPECT_STREQ(copy.At(i)->value.c_str(), events.At(i)->value.c_str());
    }
}

// Particle commands on an event do not write a variable named "!spawn".
TEST(LayoutEventsTest, CommandEventsRunParticleCommands) {
    Layout layout(nullptr, nullptr, nullptr);
    Layout_EventsContainer events;
    // A variable name starting with ! is stored as a command rather than as a variable to set.
    events.Add(LayoutEvent_OnClick, TString("!spawn"), TString("sparkle"), nullptr);
    ASSERT_TRUE(events.At(0)->command);
    events.ExecuteEvents(LayoutEvent_OnClick, &layout, nullptr);
    EXPECT_EQ(layout.ExistsVariable(GenerateHashFromString("!spawn")), nullptr);
}

}  // namespace
