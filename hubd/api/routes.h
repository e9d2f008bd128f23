// The route table: every method and path the hub answers, with its handler.
#pragma once

#include "context.h"
#include "request.h"

using HubHandler = HubReply (*)(const HubRequest&, HubContext&);

struct Route {
  const char* method;
  const char* path;
  const char* name;  // the route's name in the log and the metrics
  HubHandler handler;
};

const std::vector<Route>& hub_routes();

// Dispatches one request: 404 for an unknown path, 405 for a known path with
// another method. `route_name` gets the matched route's name ("unknown"
// otherwise), which is all the log says of the path.
HubReply hub_handle(const HubRequest& req, HubContext& ctx, std::string* route_name);

// The handlers, one per route (in their own files).
HubReply handle_healthz(const HubRequest& req, HubContext& ctx);
HubReply handle_metrics(const HubRequest& req, HubContext& ctx);
HubReply handle_enroll(const HubRequest& req, HubContext& ctx);
HubReply handle_score(const HubRequest& req, HubContext& ctx);
HubReply handle_leaderboard(const HubRequest& req, HubContext& ctx);
HubReply handle_chat(const HubRequest& req, HubContext& ctx);
