#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "fault_injector.h"

// Enters each file call among the terminal's events, so that their order shows, before any
// hook the test has set.
inline void JournalFileCalls(FaultInjector& files, FakeTerminal& terminal) {
  files.before_call = [&terminal, then = files.before_call](const CallRecord& call) {
    terminal.events.push_back("file " + call.Describe());
    if (then) then(call);
  };
}

// Termination signals are held from before the first file call until every file call, the
// closes included, is done. The events are the fake terminal's, with each file call entered
// as "file " and its description.
inline void ExpectSignalsHeldAroundFileWork(const std::vector<std::string>& events) {
  std::ptrdiff_t hold = -1, release = -1, first_file = -1, last_file = -1;
  for (std::ptrdiff_t at = 0; at < std::ssize(events); ++at) {
    const std::string& event = events[static_cast<std::size_t>(at)];
    if (event == "hold" && hold < 0) hold = at;
    if (event == "release" && release < 0) release = at;
    if (!event.starts_with("file ")) continue;
    if (first_file < 0) first_file = at;
    last_file = at;
  }
  ASSERT_GE(hold, 0) << "signals never held";
  ASSERT_GE(release, 0) << "signals never released";
  EXPECT_LT(hold, first_file) << "file work began before the signals were held";
  EXPECT_GT(release, last_file) << "signals released before the file work ended";
}
