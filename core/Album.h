#pragma once

#include "core/TWorkList.h"
#include "core/WriteResult.h"

#include <string>

// Writes the paged picture album: page files "000.html", "001.html", ... beside the index page,
// then the index page at `indexPath`. Every line ends in CR LF. Paths are inserted as bytes,
// with '"', '<', '>' written as entities and '%', '#', '?', control bytes (and, in the POSIX
// form, '\' and '|') percent-encoded so that each SRC and HREF names exactly its file.
//
// All or nothing, as one SaveTransaction (core/SaveTransaction.h): on any failure every file
// stays as it was and the result names the file that failed. Existing page files that are links or
// other non-regular files are replaced, never written through; an index page that is a link is
// written through to the file it names, as a playlist is. Existing regular files keep their
// permission bits. Requires workList.Count() >= 1, rows >= 1 and columns >= 1.
//
// `progress`, if given, is told of each file written (pages, then the index page) out of all of
// them, and asked while the save waits and finishes; returning false cancels the save (see
// SaveProgress).
WriteResult WriteAlbum(const std::string& indexPath, const TWorkList& workList, int rows,
                       int columns, bool originalSize, PathForm form = kNativePathForm,
                       const SaveProgress& progress = {});

// The file name of page `page`: "%03d.html".
std::string AlbumPageName(int page);
