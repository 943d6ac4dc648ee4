/*
 * Binds the telephony entries into a table that the caller owns, through a provider that tests can
 * replace. A load fills the whole table or leaves it empty, and a release empties it, so a second
 * release does nothing.
 */
#include "platform/tapi.h"

#include <atomic>

namespace platform::tapi {

namespace {

const TapiLibraryProvider kPlatformProvider{&OpenTapiLibrary, &FindTapiEntry, &CloseTapiLibrary};
std::atomic<const TapiLibraryProvider*> g_provider{&kPlatformProvider};

}  // namespace

void SetTapiLibraryProviderForTest(const TapiLibraryProvider* provider) {
  g_provider.store(provider != nullptr ? provider : &kPlatformProvider);
}

bool LoadTapiTable(TapiTable& t) {
  t = TapiTable{};
  // Read once, so that this load opens, searches and closes with the same provider even if another
  // thread changes it meanwhile.
  const TapiLibraryProvider* provider = g_provider.load();
  t.library = provider->open();
  const Binding entries[] = {
      Bind("lineInitializeExA", t.lineInitializeExA),
      Bind("lineNegotiateAPIVersion", t.lineNegotiateAPIVersion),
      Bind("lineGetDevCapsA", t.lineGetDevCapsA),
      Bind("lineClose", t.lineClose),
      Bind("lineShutdown", t.lineShutdown),
  };
  if (BindAll(t.library, entries, nullptr, provider->find)) return true;
  if (t.library != nullptr) provider->close(t.library);
  t = TapiTable{};
  return false;
}

void ReleaseTapiTable(TapiTable& t) {
  if (t.library != nullptr) g_provider.load()->close(t.library);
  t = TapiTable{};
}

}  // namespace platform::tapi
