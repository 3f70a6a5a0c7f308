/*
 * Marks the library's public symbols for export when OLAUNCHER_BUILDING is defined, and for import
 * otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(OLAUNCHER_BUILDING)
#define OLAUNCHER_EXPORT Q_DECL_EXPORT
#else
#define OLAUNCHER_EXPORT Q_DECL_IMPORT
#endif
