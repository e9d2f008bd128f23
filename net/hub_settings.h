// The built-in addresses of the game network: the one place where they live.
//
// The score hub's default address is an https base URL (scheme and host, no
// path): enrollment uses it when the sysop names no hub, and the chat address is
// derived from it. The chat hub's default is a complete https URL ending in
// /v1/chat. A packager points the program at another network at build time with
// the CMake cache settings KERLU_HUB_URL and KERLU_CHAT_URL, for example
// -DKERLU_HUB_URL=https://hub.example.org; net/CMakeLists.txt turns them into
// the macros below, whose fallbacks here are the same defaults.
#pragma once

#ifndef KERLU_HUB_URL
#define KERLU_HUB_URL "https://hub.kerlu.online"
#endif
#ifndef KERLU_CHAT_URL
#define KERLU_CHAT_URL "https://chat.kerlu.online/v1/chat"
#endif

inline constexpr const char HUB_DEFAULT_URL[] = KERLU_HUB_URL;
inline constexpr const char HUB_DEFAULT_CHAT_URL[] = KERLU_CHAT_URL;
