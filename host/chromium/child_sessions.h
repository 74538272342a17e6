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

// What a page or frame session is given before its documents run: Intl's
// default locale (unless empty) and the user agent with its client hints
// (unless null); the frame's workers share both.
struct SessionIdentity {
  const std::string& locale;
  const json& userAgentOverride;
};

// Target.attachedToTarget on `parent`: a frame's session gets its pages,
// contexts and dialogs tracked, `identity` set, and attaches to its own
// children; a worker is let run and detached at once (staying attached keeps
// it alive).
void setUpChildSession(Connection& connection, Session& parent, const json& params, const SessionIdentity& identity);

// Sends `identity` on a page or frame session, without waiting. A frame of
// another site has a renderer of its own, which takes it from its own
// session (a locale already set in its process stays, which is the same).
void postIdentity(Session& session, const SessionIdentity& identity);

// Page.javascriptDialogOpening on `session`: answered at once (alert and
// confirm accepted, prompt given its default text, beforeunload accepted),
// and written to `log`. An open dialog would pause the renderer.
void answerDialog(Session& session, const json& params, CollapsingLog& log);

}  // namespace host::chromium
