// The notification request: what the main window hands to notification_perform.
#pragma once

#include <windows.h>

#include <cstdint>

// Lives on the requester's stack for the length of the call; fields a kind does not use are zero.
struct notification_request {
    const char* message;
    const char* title;
    std::int32_t kind;
    std::int32_t* answer;
    const char* const* items;
    std::uint32_t initial_index;
    std::uint32_t count;
    std::int32_t* flags;
    HANDLE done;
    int result;
};

// Shows the notification on the GUI thread and returns a gui result code.
int notification_perform(const char* message, const char* title, std::int32_t kind, std::int32_t* answer,
                         const char* const* items, std::uint32_t initial_index, std::uint32_t count,
                         std::int32_t* flags);
