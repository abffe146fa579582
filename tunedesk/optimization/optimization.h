#pragma once
// The optimization subsystem's engines, for its windows, the startup manager and the tests:
//   CSystemOptimizer   one optimization run and the restore to the state before the oldest run
//   CStartProgram      the startup programs: rating, switching off with a backup, putting back
//   optimize_options   the optimizer page's decisions: OPTION, the network check, texts A and B
#include "tunedesk/optimization/optimization_ids.h"
#include "tunedesk/optimization/optimize_options.h"
#include "tunedesk/optimization/start_program.h"
#include "tunedesk/optimization/system_optimizer.h"
