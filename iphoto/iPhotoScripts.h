// iPhotoScripts: the two scripts that drive the host application ("iPhoto") through the script runner
// (platform/system/scriptRunner.h): finding the host's id of a photo from the path of its image file, and
// appending a text to a photo's comment.
//
// Texts placed inside a string literal of a script have each backslash and each double quote preceded
// by a backslash, so they arrive unchanged however they are made; the photo id goes in as a bare word.
// Functions named Create/Copy return a new handle owned by the caller; arguments are borrowed.
// Threads: each call runs one script synchronously on the calling thread.
#pragma once

#include "support/stringEngine.h"

// "tell application "iPhoto" to id of first photo whose image path is "<path>"" (path escaped).
// Null for a null path.
VSTString iPhotoCreateImageIDScript(VSTString imagePath);

// The six-line comment script, lines joined by " \r " (the last by " \r  "); the photo id is
// inserted as it is, the text escaped. Null when the photo id or the text is null.
VSTString iPhotoCreateAddCommentScript(VSTString photoID, VSTString text);

// Copy of `text` with a backslash before each backslash and each double quote. Null for null.
VSTString iPhotoCreateEscapedScriptString(VSTString text);

// Runs the id script: the photo id as text, or null when the script fails, finds no photo or answers
// with an empty text.
VSTString iPhotoCopyImageIDFromPath(VSTString imagePath);

// Runs the comment script that appends two carriage returns and `text` to the comment of the photo
// with `photoID`. Nothing happens when the id or the text is null; the run's result is not examined.
void iPhotoAddCommentToItem(VSTString text, VSTString photoID);
