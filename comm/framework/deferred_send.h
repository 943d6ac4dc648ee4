// Sends held back until a scope on the sending thread ends: a layer high in
// the stack (layer 5 handing a job's bytes down under its hold of the device
// lock) opens a DeferredSendScope, and a layer low in it (TCPIP) gathers the
// bytes at once but makes its system calls when the scope ends, after that
// hold. Neither needs to know the other's class.
#pragma once

#include <cstdint>

namespace comm {

// A layer whose sends can wait for the end of a DeferredSendScope.
class DeferredSender {
 public:
  // Sends what the index gathered while a scope held it back. Called without
  // the device lock, on the thread that opened the scope.
  virtual void SendDeferred(std::int32_t index) = 0;

 protected:
  ~DeferredSender() = default;
};

// While one lives on a thread, the sends that thread's layers defer wait and
// leave when the outermost scope ends or Flush is called.
class DeferredSendScope {
 public:
  DeferredSendScope();
  ~DeferredSendScope();
  DeferredSendScope(const DeferredSendScope&) = delete;
  DeferredSendScope& operator=(const DeferredSendScope&) = delete;

  // Sends what this thread's scopes held back so far. Call without the
  // device lock, as the end of the outermost scope does.
  static void Flush();

  // Notes the sender's index for the end of the scope; false when no scope
  // is open on this thread (or its list is full): the sender sends at once.
  static bool Defer(DeferredSender* sender, std::int32_t index);
  // Whether this thread's scopes hold sends of the sender's index back.
  static bool Deferred(const DeferredSender* sender, std::int32_t index);
};

}  // namespace comm
