#pragma once

// Where an error goes: before arming, and while the handler itself runs, to the fatal report;
// while armed, to the file-error handler. The state never goes back from Handling.
enum class RecoveryState { Disarmed, Armed, Handling };

class Recovery {
 public:
  RecoveryState state() const { return state_; }
  void ArmRecovery() { state_ = RecoveryState::Armed; }
  void BeginHandling() { state_ = RecoveryState::Handling; }

 private:
  RecoveryState state_ = RecoveryState::Disarmed;
};
