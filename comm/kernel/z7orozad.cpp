/*
 * Sets up layer 5 for one device and ends it again: the constructor starts the job engine and the
 * destructor shuts it down. SAP and SRD calls are passed to Layer and Disconnect to Layer5, while
 * the connection calls answer with fixed results.
 */
#include "comm/kernel/z7orozad.h"

// Kind and time-out are set before the engine starts, so that they are in place for whatever it
// runs.
Z7Orozad::Z7Orozad(std::int32_t devNr) : Layer5(devNr) {
  m_Kind = eKindZ7Orozad;
  m_DevTimeout = kDevTimeoutMs;
  StartJobEngine(kIndexCount);
}

// Shutdown is called here, not left to the base destructor: after this body the members of this
// class are destroyed and virtual calls no longer reach its overrides.
Z7Orozad::~Z7Orozad() { Shutdown(); }

// Filled in by the following commits.
void Z7Orozad::SetDevNotification(const JobNotification& n) { m_DevNotification = n; }
trl::Result Z7Orozad::CallBack(std::int32_t, std::int32_t, void*, std::int32_t) { return 0; }
trl::Result Z7Orozad::ActivateSAP(std::int32_t i, std::int32_t s, void* d) {
  // The qualified name calls Layer's version directly, without virtual dispatch.
  return Layer::ActivateSAP(i, s, d);
}
trl::Result Z7Orozad::DeactivateSAP(std::int32_t i, std::int32_t s) {
  return Layer::DeactivateSAP(i, s);
}
trl::Result Z7Orozad::FuncSRD(std::int32_t i, void* d, std::int32_t l) {
  return Layer::FuncSRD(i, d, l);
}
trl::Result Z7Orozad::Disconnect(std::int32_t i) { return Layer5::Disconnect(i); }
void Z7Orozad::SetConnParas4Index(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, const std::uint8_t*, std::int32_t,
                                  const std::uint8_t*, const std::uint8_t*, std::intptr_t,
                                  std::int32_t) {}
trl::Result Z7Orozad::AllocConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL_ERR_NO_INDEX;
}
trl::Result Z7Orozad::FindConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL_ERR_NO_INDEX;
}
trl::Result Z7Orozad::FreeConn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL_ERR_NO_INDEX;
}
trl::Result Z7Orozad::GetIndex4Conn(std::int32_t, std::int32_t, std::int32_t) {
  return trl::TRL_ERR_NO_INDEX;
}
trl::Result Z7Orozad::FuncResult(std::int32_t, std::int32_t, const void*, std::int32_t) {
  return 0;
}
trl::Result Z7Orozad::ProcessFunc(JobNr) { return trl::TRL40_FUNC_NOT_IMPLEMENTED; }
trl::Result Z7Orozad::RemoveAsyncJobs(std::int32_t, std::int32_t, void*, std::int32_t) {
  return 0;
}
ConnParas Z7Orozad::Conn(std::int32_t) const { return {}; }
std::int32_t Z7Orozad::BufferedAnswers(std::int32_t) { return 0; }
PDUCheck* Z7Orozad::Check(std::int32_t index) {
  // The pointer leads into m_Check, so it is not the caller's to free and ends with this object.
  return ValidConnIndex(index) ? &m_Check[index] : nullptr;
}
