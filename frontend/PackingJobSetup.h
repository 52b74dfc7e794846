// What both front ends do alike to start a packing job: they give the component the same job in
// the same way, and hook signing into it the same way. No toolkit: names arrive in the component's
// form.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MinisignKey.h"
#include "SevenZip.h"

// A packing job as an operator gives it.
struct TPackingJobSpec {
  WideString Source;   // the folder packed
  WideString Archive;  // the published name
  int32_t VolumeSize = 0;
  WideString Reuse;  // a previous archive whose items are taken over; empty: none
  // Only these items (paths relative to Source), named exactly: a "*" or "?" in a name is part of
  // it, and a file gone since it was compared fails the job. Null: the whole folder.
  const std::vector<WideString>* Items = nullptr;
};

// Sets zip up for the job, clearing the last job's failure and published names first.
void SetUpPackingJob(TSevenZip& zip, const TPackingJobSpec& job);

// Signing hooked into a packing job: the component signs every file it publishes (each volume, and
// the digests beside a single archive) with the key, and takes the digests recorded beside a
// previous archive as proof only when that key signed them.
class TJobSigning {
 public:
  // Hears of a file that could not be signed: its name as published and the reason.
  using TFailureHandler = std::function<void(const std::string& name, const std::string& reason)>;

  // Has zip sign with key until Detach; key must outlive the attachment. Counts start anew.
  void Attach(TSevenZip& zip, const TSecretKey& key, TFailureHandler onFailure);
  static void Detach(TSevenZip& zip);

  int Signed() const { return FSigned; }       // volumes signed since Attach
  double Seconds() const { return FSeconds; }  // spent reading and signing them
  // Why a file could not be signed since Attach ("cannot sign NAME: REASON"); empty when none.
  const std::string& Failure() const { return FFailure; }

 private:
  int FSigned = 0;
  double FSeconds = 0;
  std::string FFailure;
};
