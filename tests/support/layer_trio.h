// Layer test kit: the layer under test between two fake layers, the upper
// fake standing for the layer above (it gets the CallBack events) and the
// lower fake for the layer below (it gets the calls going down). Both record
// into one call log, so that the order of calls across the three shows. A
// layer test's fixture derives from it and names the two fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"

namespace testkit {

template <class L>
class LayerTrio {
 public:
  // The layer is built as L(devNr, layerArgs...); the device table stands
  // until after the stack is deleted.
  template <class... Args>
  LayerTrio(std::int32_t devNr, std::string upperName, std::string lowerName,
            Args&&... layerArgs)
      : log_(std::make_shared<CallLog>()),
        top_(new FakeLayer(devNr, std::move(upperName), log_)),
        layer_(new L(devNr, std::forward<Args>(layerArgs)...)),
        bottom_(new FakeLayer(devNr, std::move(lowerName), log_)),
        stack_(LinkStack({top_, layer_, bottom_})) {}

  // The Send calls the lower fake got, in order, and their bytes.
  std::vector<Call> SendsDown() const { return CallsAt(bottom_->Name(), "Send"); }
  std::vector<Bytes> SentDown() const { return log_->SentTo(bottom_->Name()); }
  Bytes LastSentDown() const {
    const auto s = SentDown();
    return s.empty() ? Bytes{} : s.back();
  }
  // The events that reached the upper fake, in order; those of one event.
  std::vector<Call> Ups() const { return CallsAt(top_->Name(), "CallBack"); }
  std::vector<Call> Ups(std::int32_t event) const { return log_->EventsAt(top_->Name(), event); }
  std::size_t UpCount(std::int32_t event) const { return Ups(event).size(); }
  // An event raised by the lower fake into the layer, on this thread.
  Raised FromBelow(std::int32_t index, std::int32_t event, Bytes data = {}) {
    return bottom_->Raise(Event{index, event, std::move(data)});
  }

 protected:
  std::vector<Call> CallsAt(const std::string& layer, std::string_view op) const {
    std::vector<Call> out;
    for (Call& c : log_->Calls(op))
      if (c.layer == layer) out.push_back(std::move(c));
    return out;
  }

  DeviceTableScope table_;
  std::shared_ptr<CallLog> log_;
  FakeLayer* top_;
  L* layer_;
  FakeLayer* bottom_;
  std::unique_ptr<Layer> stack_;  // owns the three
};

}  // namespace testkit
