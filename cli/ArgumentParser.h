// The command line's option parser: options anywhere among the arguments, long ones as
// "--name", "--name=value" or "--name value", short ones compacted ("-qo FILE", "-oFILE",
// "-o=FILE"), "--" ending the options and "-" alone an argument. A long option may also be given by
// its short name ("--o"), and a short one is any name of one character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TArgumentParser {
 public:
  struct TOption {
    std::vector<std::string> Names;  // the short name (one character) and the long one
    bool Valued = false;             // takes a value
  };

  explicit TArgumentParser(std::vector<TOption> options) : FOptions(std::move(options)) {}

  // Parses the arguments (the program's name first); false with ErrorText when one is wrong.
  bool Parse(const std::vector<std::string>& arguments);
  // "Unknown option 'x'.", "Unknown options: x, y.", "Missing value after '--since'." or
  // "Unexpected value after '--json'." (the last such error, before unknown options).
  std::string ErrorText() const;

  bool IsSet(std::string_view name) const;
  // The last value given to the option; empty when none was.
  std::string Value(std::string_view name) const;
  const std::vector<std::string>& Positional() const { return FPositional; }

 private:
  // The index of the option with this name, -1 for none.
  int Find(std::string_view name) const;
  // Notes an option found by name; false when there is no such option.
  bool Register(const std::string& name);
  // Takes the value of the option named in argument: after "=", else the next argument.
  bool TakeValue(const std::string& name, const std::string& argument, size_t& next,
                 const std::vector<std::string>& arguments);

  std::vector<TOption> FOptions;
  std::vector<bool> FSet;                         // per option: given at least once
  std::vector<std::vector<std::string>> FValues;  // per option: the values given, in order
  std::vector<std::string> FPositional;
  std::vector<std::string> FUnknown;  // unknown option names, in order
  std::string FError;                 // the last error that is not an unknown option
};
