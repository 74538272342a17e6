// Set-up of the sessions a page attaches to automatically (frames of other
// sites, workers), and the answer to page dialogs.
#pragma once

#include <nlohmann/json.hpp>

#include "host/chromium/cdp_connection.h"
#include "host/chromium/collapsing_log.h"

namespace host::chromium {

// Target.setAutoAttach parameters for the page session and every frame
// session: attach recursively, paused until configured, flattened.
const json& autoAttachParameters();

// Target.attachedToTarget on `parent`: a frame's session gets its pages,
// contexts and dialogs tracked and attaches to its own children; a worker is
// let run and detached at once (staying attached keeps it alive).
void setUpChildSession(Connection& connection, Session& parent, const json& params);

// Page.javascriptDialogOpening on `session`: answered at once (alert and
// confirm accepted, prompt given its default text, beforeunload accepted),
// and written to `log`. An open dialog would pause the renderer.
void answerDialog(Session& session, const json& params, CollapsingLog& log);

}  // namespace host::chromium
