// The commands that work on one catalog rather than a directory's update: --show prints it in its
// colours, --export and --import convert it to and from its edit form (text/edit_form.h) for
// scripts, --edit hands that form to the user's editor and puts the result in place.
#pragma once

namespace kovra {

// Works on the catalog that the one word of the command line names (a file, or a directory's primary
// catalog) as Options.Catalog says, and ends the process: 0 when done (an edit that changed nothing
// included), 3 for a bad argument, else the DOS error number after the stop's lines.
[[noreturn]] void RunCatalogCommand();

}  // namespace kovra
