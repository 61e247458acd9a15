// Every call site in INSTALL of an operation that can fail, with the number that a run-time
// error there reports. Each number is positive and used once.
#pragma once

#include <array>

#include "console/program_frame.h"

namespace install::site {

using console::ProgramCounter;

// The numbers follow the order in which the program reaches the sites, in three blocks with gaps
// between them: 10 to 16 for the intro and the questions, 20 and 21 for the missing-files ending,
// 30 to 42 for the install step. A failure while making the directory thus reports 31, and one
// while running the batch file reports 40.
inline constexpr ProgramCounter intro_colour{10};
inline constexpr ProgramCounter current_directory{11};
inline constexpr ProgramCounter file_list_colour{12};
inline constexpr ProgramCounter warning_colour{13};
inline constexpr ProgramCounter wait{14};
inline constexpr ProgramCounter first_question_colour{15};
inline constexpr ProgramCounter drive_question_colour{16};
inline constexpr ProgramCounter missing_files_colour{20};
inline constexpr ProgramCounter missing_files_email_colour{21};
inline constexpr ProgramCounter step_colour{30};
inline constexpr ProgramCounter make_directory{31};
inline constexpr ProgramCounter open_batch{32};
inline constexpr ProgramCounter print_echo_off{33};
inline constexpr ProgramCounter end_echo_off{34};
inline constexpr ProgramCounter print_copy{35};
inline constexpr ProgramCounter copy_zone{36};
inline constexpr ProgramCounter print_target{37};
inline constexpr ProgramCounter end_copy{38};
inline constexpr ProgramCounter close_batch{39};
inline constexpr ProgramCounter run_batch{40};
inline constexpr ProgramCounter delete_batch{41};
inline constexpr ProgramCounter finished_colour{42};

// This list is kept by hand, and the check below sees only what is in it: a new site must be added
// here as well as above.
inline constexpr std::array kAll = {
    intro_colour,
    current_directory,
    file_list_colour,
    warning_colour,
    wait,
    first_question_colour,
    drive_question_colour,
    missing_files_colour,
    missing_files_email_colour,
    step_colour,
    make_directory,
    open_batch,
    print_echo_off,
    end_echo_off,
    print_copy,
    copy_zone,
    print_target,
    end_copy,
    close_batch,
    run_batch,
    delete_batch,
    finished_colour,
};

// Checked while compiling, so giving a new site a number already taken, such as 16, stops the
// build.
static_assert(console::distinct_and_positive(kAll),
              "every call site needs its own positive number");

}  // namespace install::site
