#pragma once

// Marks a function that stands in for the C library's: exported under its C
// name (netlayer/exports.map lists every one).
#define NETLAYER_HOOK extern "C" __attribute__((visibility("default")))
