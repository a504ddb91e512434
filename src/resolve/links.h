// The linkers that run after cross-file resolution: calls across languages,
// links from interface descriptions, and dispatch edges. The driver's stages
// call them through this header.
#pragma once

#include "resolve/descriptor_links.h"
#include "resolve/dispatch.h"
#include "resolve/ffi_exports.h"
#include "resolve/ffi_links.h"
