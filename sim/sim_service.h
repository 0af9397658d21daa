#pragma once
// A protocol the simulated fleet speaks. main.cpp starts each service once the addresses exist
// and stops them all on SIGTERM/SIGINT or when --duration ends.
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace sim {

class ISimService {
 public:
  virtual ~ISimService() = default;
  virtual std::string name() const = 0;
  // Returns false with a message on stderr when the service cannot start.
  virtual bool start(Fleet& fleet) = 0;
  virtual void stop() = 0;
};

// Lines tests read from the simulator's standard output ("event <what> key=value ...").
void emitEvent(const std::string& line);

}  // namespace sim
