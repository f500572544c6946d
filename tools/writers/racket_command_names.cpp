// The sections of the rackets, their nodes, links and gangsters, the racket
// globals, banks, the trackers' tweakers and the transmitters: each command
// with the name descriptions and dumps call it and the kind of its value.
#include <iterator>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Each entry holds its own command number, and the numbers may skip: they go from 0 to 2 here, so
// m_Flags sits at array position 1 but is command 2. Find an entry by its stored number, not by
// indexing the array.
constexpr CommandName kRacket[] = {{0, "m_RacketName", K::kWord}, {2, "m_Flags", K::kWord}, {3, "unlockMessage", K::kText}};
// Numbering starts again at 0 for this section, so a number means something only together with its
// section: command 2 is a guid here but m_Flags, a word, in kRacket.
constexpr CommandName kTransportRacket[] = {
    {0, "m_TransportRacketFlags", K::kWord}, {1, "m_GuidTruckThugList", K::kGuid}, {2, "m_GuidTruckDriverList", K::kGuid}};
// Two kinds of reference to other data meet in this list: the racket is a guid, while the venue
// and the family are plain words. The kind decides how a value is shown, so it has to follow the
// stored data, not the look of the name.
constexpr CommandName kRacketNode[] = {{0, "m_GuidRacket", K::kGuid},
                                       {1, "m_VenueID", K::kWord},
                                       {2, "m_ControllingFamily", K::kWord},
                                       {3, "revealMessage", K::kText},
                                       {4, "takeoverMessage", K::kText}};
constexpr CommandName kTransportRacketNode[] = {{0, "m_NodeType", K::kWord},
                                                {1, "m_RacketType", K::kWord},
                                                {2, "m_RacketTruckWorth", K::kWord},
                                                {3, "m_RacketTruckSpawnChance", K::kFloat},
                                                {4, "m_RacketTruckGuardAmount", K::kWord}};
// Two rows of kLists share this array, NetworkRacketNodeLink and TransportRacketNodeLink, so a
// change here alters both sections. Should one of them gain a command of its own, it needs an
// array of its own first.
constexpr CommandName kLink[] = {{0, "m_GuidSrcNode", K::kGuid}, {1, "m_GuidDstNode", K::kGuid}};
// Five entries laid flat as pairs: entry i has its family at command 2 * i and its spawn at 2 * i
// + 1. Entry 3 therefore takes 6 and 7, and the last, entry 4, takes 8 and 9.
constexpr CommandName kGangsterList[] = {
    {0, "m_Entries[0].family", K::kWord}, {1, "m_Entries[0].spawn", K::kGuid}, {2, "m_Entries[1].family", K::kWord},
    {3, "m_Entries[1].spawn", K::kGuid},  {4, "m_Entries[2].family", K::kWord}, {5, "m_Entries[2].spawn", K::kGuid},
    {6, "m_Entries[3].family", K::kWord}, {7, "m_Entries[3].spawn", K::kGuid},  {8, "m_Entries[4].family", K::kWord},
    {9, "m_Entries[4].spawn", K::kGuid}};
// All three values are guids, so a swapped pair of numbers would still print plausibly; only the
// names tell the node, the building and the gangster list apart.
constexpr CommandName kGangsterProxy[] = {
    {0, "m_RacketNodeGuid", K::kGuid}, {1, "m_BuildingGuid", K::kGuid}, {2, "m_GangsterListGuid", K::kGuid}};
// Commands 0 to 7 are guids and the last two, the delays, are floats. The seven chase
// configurations run without a gap from 1 to 7, so one inserted among them would shift the delays'
// numbers too.
constexpr CommandName kRacketGlobals[] = {{0, "m_racketLootBagGUID", K::kGuid}, {1, "m_rChaseConfig", K::kGuid},
                                          {2, "m_pChaseConfig", K::kGuid},      {3, "m_oChaseConfig", K::kGuid},
                                          {4, "m_mChaseConfig", K::kGuid},      {5, "m_chChaseConfig", K::kGuid},
                                          {6, "m_crChaseConfig", K::kGuid},     {7, "m_chaseConfigEnd", K::kGuid},
                                          {8, "m_fMinDelay", K::kFloat},        {9, "m_fMaxDelay", K::kFloat}};
// The names ending in Event don't share one kind: m_stealMoneyEvent is text, while m_scoreEvent
// and m_uiUniqueScoreEvent are words. Take the kind from the entry, not from the name's ending.
constexpr CommandName kBank[] = {{0, "m_maxMoney", K::kWord},          {1, "m_accumulationRate", K::kWord},
                                 {2, "m_stealMoneyEvent", K::kText},   {3, "m_startChaseConfigGUID", K::kGuid},
                                 {4, "m_endChaseConfigGUID", K::kGuid}, {5, "m_buildingGUID", K::kGuid},
                                 {6, "m_scoreEvent", K::kWord},        {7, "m_uiUniqueScoreEvent", K::kWord}};
// The three tweaker lists open alike, with the target's name as text at 0 and the time granularity
// as a float at 1; their own factors, floats throughout, start at 2.
constexpr CommandName kGameplayTweaker[] = {{0, "m_targetName", K::kText},
                                            {1, "m_TimeGranularitySeconds", K::kFloat},
                                            {2, "m_PlayerSpeedK", K::kFloat},
                                            {3, "m_PlayerVehicleSpeedK", K::kFloat},
                                            {4, "m_PlayerHealthK", K::kFloat},
                                            {5, "m_PlayerVehicleHealthK", K::kFloat},
                                            {6, "m_VehicleCollisionK", K::kFloat}};
// The two indexed pairs don't adjoin: m_ViolenceFactorKs takes 9 and 10,
// m_PlayerGunshotsCoefficient takes 11, and m_ViolenceCoefficients follows at 12 and 13.
// Coefficient i is thus command 12 + i, not 11 + i.
constexpr CommandName kViolenceTweaker[] = {{0, "m_targetName", K::kText},
                                            {1, "m_TimeGranularitySeconds", K::kFloat},
                                            {2, "m_ViolenceK", K::kFloat},
                                            {3, "m_GangstersViolenceK", K::kFloat},
                                            {4, "m_InnocentsViolenceK", K::kFloat},
                                            {5, "m_NonInnocentsViolenceK", K::kFloat},
                                            {6, "m_OtherFamilyViolenceK", K::kFloat},
                                            {7, "m_VantorreFamilyViolenceK", K::kFloat},
                                            {8, "m_PlayerGunshotsK", K::kFloat},
                                            {9, "m_ViolenceFactorKs[0]", K::kFloat},
                                            {10, "m_ViolenceFactorKs[1]", K::kFloat},
                                            {11, "m_PlayerGunshotsCoefficient", K::kFloat},
                                            {12, "m_ViolenceCoefficients[0]", K::kFloat},
                                            {13, "m_ViolenceCoefficients[1]", K::kFloat}};
// After six single values come eleven family factors as flat pairs: factor i has its k at 6 + 2 *
// i and its coefficient at 7 + 2 * i. Factor 4 gives 14 and 15, and the last, factor 10, gives 26
// and 27.
constexpr CommandName kTargetingTweaker[] = {
    {0, "m_targetName", K::kText},
    {1, "m_TimeGranularitySeconds", K::kFloat},
    {2, "m_TotalNPCsK", K::kFloat},
    {3, "m_GangstersK", K::kFloat},
    {4, "m_InnocentsK", K::kFloat},
    {5, "m_NonInnocentsK", K::kFloat},
    {6, "m_FamilyFactors[0].k", K::kFloat},          {7, "m_FamilyFactors[0].coefficient", K::kFloat},
    {8, "m_FamilyFactors[1].k", K::kFloat},          {9, "m_FamilyFactors[1].coefficient", K::kFloat},
    {10, "m_FamilyFactors[2].k", K::kFloat},         {11, "m_FamilyFactors[2].coefficient", K::kFloat},
    {12, "m_FamilyFactors[3].k", K::kFloat},         {13, "m_FamilyFactors[3].coefficient", K::kFloat},
    {14, "m_FamilyFactors[4].k", K::kFloat},         {15, "m_FamilyFactors[4].coefficient", K::kFloat},
    {16, "m_FamilyFactors[5].k", K::kFloat},         {17, "m_FamilyFactors[5].coefficient", K::kFloat},
    {18, "m_FamilyFactors[6].k", K::kFloat},         {19, "m_FamilyFactors[6].coefficient", K::kFloat},
    {20, "m_FamilyFactors[7].k", K::kFloat},         {21, "m_FamilyFactors[7].coefficient", K::kFloat},
    {22, "m_FamilyFactors[8].k", K::kFloat},         {23, "m_FamilyFactors[8].coefficient", K::kFloat},
    {24, "m_FamilyFactors[9].k", K::kFloat},         {25, "m_FamilyFactors[9].coefficient", K::kFloat},
    {26, "m_FamilyFactors[10].k", K::kFloat},        {27, "m_FamilyFactors[10].coefficient", K::kFloat}};
// Two groups of message, delay and threshold follow the three common commands: the transient one
// at 3 to 5 and the steady-state one at 6 to 8, each a text and two floats.
constexpr CommandName kTransmitter[] = {{0, "m_variable", K::kWord},
                                        {1, "m_activateName", K::kText},
                                        {2, "m_deactivateName", K::kText},
                                        {3, "m_targetmessageTransient", K::kText},
                                        {4, "m_targetdelayTransient", K::kFloat},
                                        {5, "m_thresholdTransient", K::kFloat},
                                        {6, "m_targetmessageSteadyState", K::kText},
                                        {7, "m_targetdelaySteadyState", K::kFloat},
                                        {8, "m_thresholdSteadyState", K::kFloat}};
// Commands 0 to 8 have the same kinds as in kTransmitter, but from 3 on they carry other names: 5
// is m_highThreshold here and m_thresholdTransient there. The two durations at 9 and 10 exist only
// in this list, so the arrays can't be shared.
constexpr CommandName kThresholdTransmitter[] = {{0, "m_variable", K::kWord},
                                                 {1, "m_activateName", K::kText},
                                                 {2, "m_deactivateName", K::kText},
                                                 {3, "m_highMessage", K::kText},
                                                 {4, "m_highDelay", K::kFloat},
                                                 {5, "m_highThreshold", K::kFloat},
                                                 {6, "m_lowMessage", K::kText},
                                                 {7, "m_lowDelay", K::kFloat},
                                                 {8, "m_lowThreshold", K::kFloat},
                                                 {9, "m_highDuration", K::kFloat},
                                                 {10, "m_resetDuration", K::kFloat}};

// Ties each section's name to the first entry of its array and the one past its last. As the ends
// come from std::end, a command added to an array is picked up by itself, but a new array stays
// unseen until it gets a row here.
constexpr CommandNameList kLists[] = {
    {"Racket", std::begin(kRacket), std::end(kRacket)},
    {"TransportRacket", std::begin(kTransportRacket), std::end(kTransportRacket)},
    {"RacketNode", std::begin(kRacketNode), std::end(kRacketNode)},
    {"TransportRacketNode", std::begin(kTransportRacketNode), std::end(kTransportRacketNode)},
    {"NetworkRacketNodeLink", std::begin(kLink), std::end(kLink)},
    {"TransportRacketNodeLink", std::begin(kLink), std::end(kLink)},
    {"RacketNodeGangsterList", std::begin(kGangsterList), std::end(kGangsterList)},
    {"RacketNodeGangsterProxy", std::begin(kGangsterProxy), std::end(kGangsterProxy)},
    {"RacketGlobals", std::begin(kRacketGlobals), std::end(kRacketGlobals)},
    {"Bank", std::begin(kBank), std::end(kBank)},
    {"GameplayTrackingTweaker", std::begin(kGameplayTweaker), std::end(kGameplayTweaker)},
    {"ViolenceTrackingTweaker", std::begin(kViolenceTweaker), std::end(kViolenceTweaker)},
    {"PlayerTargetingTrackingTweaker", std::begin(kTargetingTweaker), std::end(kTargetingTweaker)},
    {"TrackingEventTransmitter", std::begin(kTransmitter), std::end(kTransmitter)},
    {"ThresholdTrackingEventTransmitter", std::begin(kThresholdTransmitter), std::end(kThresholdTransmitter)},
};

}  // namespace

// Hands out the whole table: the number of rows goes through count, which must point to a writable
// size, and the rows come back as a pointer.
const CommandNameList* RacketCommandLists(std::size_t* count) {
  *count = std::size(kLists);
  // The table has static storage, so the pointer stays valid for the whole run and the caller must
  // not free it.
  return kLists;
}

}  // namespace quillmoor::writers
