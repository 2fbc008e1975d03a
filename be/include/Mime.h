// The MIME type strings of the platform that our code compares against.
// There is no MIME database here: files carry their type only as the
// "BEOS:TYPE" attribute (see Node.h).
#ifndef _MIME_H
#define _MIME_H

#include <StorageDefs.h>

// The type of executable images and add-ons.
#define B_APP_MIME_TYPE "application/x-vnd.Be-elfexecutable"
#define B_FILE_MIME_TYPE "application/octet-stream"
#define B_DIRECTORY_MIME_TYPE "application/x-vnd.Be-directory"
#define B_SYMLINK_MIME_TYPE "application/x-vnd.Be-symlink"

#endif // _MIME_H
