// The lobby's place in the door: the seams the screens left for it (the
// ticker's source, the title's head counts and L key, the map's L key and the
// battle's C key) are filled here, so the entry itself needs one call.
#pragma once

struct UiServices;

// Installs the lobby into the screens' seams and puts its head counts into
// `services` (the entry installs that record with ui_set_services).
void lobby_link_install(UiServices& services);
