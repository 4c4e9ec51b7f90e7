/*
 * Measures the microphone lap by lap and completes on a clear rise over the quietest lap.
 * OnStart() runs StartMicrophone(), which hands over to CheckLoudness() once a clip is recording.
 * CheckLoudness() waits for the target position, measures, then waits for the position to wrap
 * round, so that one lap is not measured twice.
 */
#include "game/levelkit/microphone_mechanics.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "foundation/message/invariant.h"
#include "game/shell/game_screen.h"

ENGINE_REGISTER_TYPE(MicrophoneMechanics, GameMechanics) {
  type.Field("LoudnessCoeff", &MicrophoneMechanics::LoudnessCoeff).Field("mMinLoudness", &MicrophoneMechanics::mMinLoudness);
}

namespace {
constexpr int kClipSeconds = 3;
}

void MicrophoneMechanics::OnStart() { StartRoutine(StartMicrophone()); }

engine::Routine MicrophoneMechanics::StartMicrophone() {
  engine::Microphone& mic = GetEngine().Module<engine::Device>().Mic();
  const std::vector<std::string> devices = mic.Devices();
  mDevice = devices.empty() ? std::string() : devices.front();
  int minFrequency = 0, maxFrequency = 0;
  mic.GetCaps(mDevice, minFrequency, maxFrequency);
  mFrequency = minFrequency;
  if (mFrequency > 0) {
    mClip = mic.Start(mDevice, true, kClipSeconds, mFrequency);
    if (mClip) {
      const int length = mClip->Samples() * mClip->Channels();
      mAudioData.assign(static_cast<std::size_t>(length), 0.0f);
      // At 8000 Hz with one channel, the 3 s clip holds 24000 values and the target is 19200.
      mTargetPosition = static_cast<int>(static_cast<double>(length) * 0.8);
      StartRoutine(CheckLoudness());
      co_return;
    }
  }
  // No microphone can record: the player is not blocked.
  co_await engine::WaitRealSeconds{1};
  // This path goes straight to the screen: mIsDone stays false and Completed is not raised.
  if (GameScreen* screen = GameScreen::Instance()) screen->FinishLevel();
}

engine::Routine MicrophoneMechanics::CheckLoudness() {
  engine::Microphone& mic = GetEngine().Module<engine::Device>().Mic();
  while (mClip && !mAudioData.empty()) {
    int position = 0;
    while ((position = mic.GetPosition(mDevice)) < mTargetPosition) co_await engine::NextFrame{};
    mClip->GetData(mAudioData, 0);
    double sum = 0;
    // Absolute values are summed because the positive and negative swings of a waveform would
    // cancel out in a plain mean.
    for (int i = 0; i < position; ++i) sum += std::fabs(mAudioData[static_cast<std::size_t>(i)]);
    const float loudness = position > 0 ? static_cast<float>(sum / position) : 0.0f;
    engine::Log("[MicrophoneMechanics] loudness = " + Ostrel::Invariant::FormatFloat(loudness) +
                "   mMinLoudness=" + Ostrel::Invariant::FormatFloat(mMinLoudness) +
                "   LoudnessCoeff=" + Ostrel::Invariant::FormatFloat(LoudnessCoeff));
    // With a baseline of 0.02 and a coefficient of 10, a lap at 0.25 exceeds the limit of 0.2 and
    // completes, while one at 0.01 lowers the limit to 0.1.
    if (loudness < mMinLoudness) {
      mMinLoudness = loudness;
    } else if (loudness > mMinLoudness * LoudnessCoeff) {
      Complete();  // stops this routine
      co_return;
    }
    while (mic.GetPosition(mDevice) >= mTargetPosition) co_await engine::NextFrame{};
  }
}

// The event is guarded by the flag, but the cleanup below it runs on every call.
void MicrophoneMechanics::Complete() {
  if (!mIsDone) {
    mIsDone = true;
    Completed.Invoke(this);
  }
  EndRecording();
  StopAllRoutines();
}

void MicrophoneMechanics::OnDestroy() {
  EndRecording();
  StopAllRoutines();
}

void MicrophoneMechanics::EndRecording() {
  if (mClip) GetEngine().Module<engine::Device>().Mic().End(mDevice);
}
