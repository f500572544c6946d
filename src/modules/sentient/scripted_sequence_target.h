#pragma once
// What a scripted sequence asks of the character it directs: start it (the
// character runs the sequence as a child machine), let its action begin,
// end, interrupt or clean it up, and whether it runs or may be scripted at
// all. The sentient implements it; the sequence holds it through its target
// handle.
namespace TULM::Modules {

class ScriptedSequence;

class IScriptedSequenceTarget {
 public:
  virtual ~IScriptedSequenceTarget() = default;
  virtual bool StartScriptedSequence(ScriptedSequence* seq, bool keepRunning) = 0;
  virtual bool StartScriptedSequenceAction(ScriptedSequence* seq) = 0;
  virtual bool EndScriptedSequence(ScriptedSequence* seq) = 0;
  virtual bool IsScriptedSequenceRunning(const ScriptedSequence* seq) = 0;
  virtual bool IsScriptable(ScriptedSequence* seq) = 0;
  virtual void InterruptScriptedSequence(ScriptedSequence* seq) = 0;
  virtual void CleanupScriptedSequence(ScriptedSequence* seq) = 0;
};

}  // namespace TULM::Modules
