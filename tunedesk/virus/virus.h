#pragma once
// The virus engine's public face, for windows, tools and other programs: the engine built from the
// signature databases, the scan session (engine load, scan and treatment on one worker, reporting
// through a VirusScanSink), the quarantine and its history session, the scan rules and the numbers
// the windows show. Everything else of tunedesk/virus is internal.
#include "tunedesk/virus/quarantine.h"
#include "tunedesk/virus/quarantine_history.h"
#include "tunedesk/virus/scan_results.h"
#include "tunedesk/virus/scan_rules.h"
#include "tunedesk/virus/scan_session.h"
#include "tunedesk/virus/scan_sink.h"
#include "tunedesk/virus/virus_engine.h"
#include "tunedesk/virus/virus_ids.h"
