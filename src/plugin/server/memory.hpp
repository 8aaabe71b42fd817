#pragma once

// How the plug-in's process holds memory. A plan of a large object reads and writes texts of
// several megabytes and builds trees of hundreds of thousands of small blocks; what each call
// frees should serve the next call, or go back to the system, rather than stay behind in a
// corner of the heap that only one thread allocates from.

namespace plugin::server {

// Once, before any worker starts: every thread allocates from one arena, and blocks of
// 256 KiB and more are mapped on their own, so that they are given back as soon as they are
// freed. Under the sanitizers' allocators it does nothing.
void shapeAllocator();

// After a large call: hands what it freed back to the system at once. Under the sanitizers'
// allocators it does nothing.
void returnFreedMemory();

}  // namespace plugin::server
