#pragma once
// MicrophoneMechanics: completes when the player is loud. The default microphone records a
// looping 3 s clip at its lowest frequency; once per lap (at 80 % of the clip) the mean level is
// measured. The quietest lap so far is the baseline, and a lap more than LoudnessCoeff times
// louder completes. So the player has to be quiet for a lap first: loud from the start makes the
// loud level the baseline.
//
// Without a microphone that can record, the level is won through the level screen after 1 s of
// real time, so the player is never stuck. Complete() and destruction end the recording and every
// routine of the component; Reset() does not restart the recording.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/device/device.h"
#include "game/levelkit/game_mechanics.h"

class MicrophoneMechanics : public GameMechanics {
 public:
  float LoudnessCoeff = 10;
  float mMinLoudness = 1;

  std::shared_ptr<engine::AudioClip> mClip;
  std::vector<float> mAudioData;
  int mFrequency = 0;
  int mTargetPosition = 0;

  void Complete() override;

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Routine StartMicrophone();
  engine::Routine CheckLoudness();
  void EndRecording();

  std::string mDevice;  // the default microphone: the first device
};
