// The wait between the verifier's decoder and the writer that feeds it: two threads hand a turn
// back and forth through it many times. A wake lost between a waiter's last look at the count and
// its sleep leaves both threads waiting for each other, which the test sees as a stalled exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "WakeCount.h"

namespace {

TEST(WakeCount, NoWakeIsLostInAnExchangeOfTurns) {
  constexpr uint32_t kRounds = 20000;
  std::atomic<uint32_t> turn{0};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> done{0};
  std::atomic<int> ended{0};
  // Waits until turn reaches target; false if the exchange was stopped first.
  auto awaitTurn = [&](uint32_t target) {
    for (uint32_t seen; (seen = turn.load()) != target;) {
      if (stop) return false;
      platform::WaitWhileEqual(turn, seen);
    }
    return true;
  };
  auto pass = [&](uint32_t next) {
    turn.store(next);
    platform::WakeAll(turn);
  };
  std::thread answering([&] {
    for (uint32_t k = 0; k < kRounds; ++k) {
      if (!awaitTurn(2 * k + 1)) break;
      pass(2 * k + 2);
    }
    ++ended;
  });
  std::thread asking([&] {
    for (uint32_t k = 0; k < kRounds; ++k) {
      pass(2 * k + 1);
      if (!awaitTurn(2 * k + 2)) break;
      done = k + 1;
    }
    ++ended;
  });

  // Progress is watched, not the total time: a machine busy with other tests only slows it.
  uint32_t last = 0;
  auto lastMove = std::chrono::steady_clock::now();
  while (done < kRounds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done != last) {
      last = done;
      lastMove = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastMove > std::chrono::seconds(20)) {
      break;
    }
  }
  const uint32_t reached = done;
  stop = true;
  // A thread asleep after a lost wake is woken here, so that both can be joined.
  while (ended < 2) {
    platform::WakeAll(turn);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  answering.join();
  asking.join();
  EXPECT_EQ(reached, kRounds) << "the exchange stalled after " << reached << " rounds";
}

}  // namespace
