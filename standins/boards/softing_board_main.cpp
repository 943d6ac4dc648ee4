// softing_board_sim: the simulated Softing PROFIBUS board behind its
// driver's device file, for trying the board's route without a board. It
// serves "\\.\PROFIBUS\Board<n>\Pb0\Service", which the communication
// library opens natively as the endpoint Devices/PROFIBUS/Board<n>/Pb0/Service
// below the known-folder root ($ZUVALON_ROOT). Its bus has the stations of
// the board scenario named by SOFTING_SCENARIO (keys as for the CIF and cifX
// stand-ins, standins/boards/board_scenario.h: "active = 2" and so on); the
// stations' flag byte n holds n. Runs until its input ends or reads "quit".
//   softing_board_sim [--board N]
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/device_file.h"
#include "standins/boards/board_scenario.h"
#include "standins/boards/softing_board_sim.h"

namespace {

constexpr char kScenarioVariable[] = "SOFTING_SCENARIO";

}  // namespace

int main(int argc, char** argv) {
  boardsim::SoftingOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--board" && i + 1 < argc) {
      char* end = nullptr;
      const long board = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || board < 0 || board > 0xFFFF) {
        std::fprintf(stderr, "softing_board_sim: --board takes a board number, not %s\n", argv[i]);
        return 2;
      }
      options.board = static_cast<std::int32_t>(board);
    } else {
      std::fprintf(stderr, "softing_board_sim: unknown option %s\nusage: softing_board_sim [--board N]\n",
                   arg.c_str());
      return 2;
    }
  }
  const std::string path = boardsim::SoftingBoardSim::DevicePath(options.board);
  const std::string endpoint = platform::DeviceFileEndpoint(path);
  if (endpoint.empty()) {
    std::fprintf(stderr, "softing_board_sim: no folder for device files (set ZUVALON_ROOT)\n");
    return 1;
  }
  boardsim::SoftingBoardSim board(boardsim::LoadScenario(kScenarioVariable), options);
  if (!board.Start()) {
    std::fprintf(stderr, "softing_board_sim: cannot serve board %d at %s\n", options.board,
                 endpoint.c_str());
    return 1;
  }
  std::printf("softing_board_sim: board %d at %s\n", options.board, endpoint.c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  board.Stop();
  return 0;
}
