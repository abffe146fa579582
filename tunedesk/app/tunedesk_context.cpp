/*
 * Holds the process's single context, built on the first call to Context.
 */
#include "tunedesk/app/tunedesk_context.h"

namespace app {

TunedeskContext& Context() {
  static TunedeskContext context;
  return context;
}

}  // namespace app
