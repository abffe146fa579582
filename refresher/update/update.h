#pragma once
// The update engine's public face, for the updater's window, the agent, the tools and the
// benchmarks: the update run and its session (update_run.h), the modules replaced after the window
// has closed (deferred_work.h), the agent's read-only check (update_check.h), the version list and
// its signature (version_list.h, list_signature.h), one file's download and install
// (file_install.h) and the updater's numbers (update_ids.h). Everything else of refresher/update is
// internal.
#include "refresher/update/deferred_work.h"
#include "refresher/update/file_install.h"
#include "refresher/update/list_signature.h"
#include "refresher/update/update_check.h"
#include "refresher/update/update_ids.h"
#include "refresher/update/update_run.h"
#include "refresher/update/version_list.h"
