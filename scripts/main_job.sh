# The main job, sourced by scripts/run, scripts/bench and the main job's
# CTests so that they run the same thing. A new game starts the sample city
# with its HUD, its sky (the clock turning towards evening, the rain), the
# street with the player, the streets on the minimap and their neighbourhoods,
# its pause menu and its save spot, a car parked in the street, its roads
# (the road graph and the crossing's lights) and its traffic (the cars and
# walkers its managers keep alive round the player) and its voices (a
# shopkeeper and a passer-by who remark as he walks past, a murmur pool and
# a phone message), a pistol lying in the street, and the street's gangs (six
# gangsters of two families and two officers up the street, their models
# streamed in by the NPC manager once the city's set is in); and the city
# tour, whose loader brings in, once the set is in, the pedestrian proxies
# on the street's pavements, the gangster the player fights with his
# fists at his start, and the business owner he talks out of his storefront;
# and, as the loaded city's walk passes it, the drive into the police chase
# and its roadblock; and the city's two challenges, one of which the front
# end's challenge menu starts after the job has quit to it a second time.
# Later levels are each a new game from the title in the city with a stream
# set of its own (that of the road's own city run, with the HUD and the
# pause menu for the quit): the fifth the hostage situation (with the second
# car's blast and its flee node), the sixth the alley range with its
# gunfight, its cover and the two revolvers of the weapon swap (the player
# starts at the range's mouth: its spawn point is the set's only initial
# one), the seventh the passers-by with
# the crossing, the taxi, the late blast and the two tethered men who meet
# by the player's start (on the people's models and
# stimuli without their characters: the street is the passers-by's), the
# eighth the club's road
# (city/club_road.stream: the club's hall and owner, the safehouse for sale
# and the story mission) with the sky, the neighbourhoods, the face-to-face
# pressure (the owner's tree and settings), the save spot and the story
# mission's intro card (city/mission_road.stream), whose save the ninth
# loads to start the story mission (the side of the hall he walks out to
# after the talk follows the set's loads: with this set he walks out east,
# to the safehouse), and the tenth the alley's props (city/alley_props.stream:
# the crate stacks, the gangster who takes cover behind them and the
# molotovs the player is handed as he walks in; the player starts before
# the alley: its spawn point is the set's only initial one), the
# eleventh the player's fist fight (city/fist.stream: the gangster before
# him at the street's start), the twelfth the drive past a car bomb
# (city/drive_blast.stream, with the car model stream: the car he takes
# at his start, the parked car that blows up as he drives by and the two
# onlookers who make for its wreck), the thirteenth the racket truck
# (city/truck.stream: the truck, its thugs and its driver) with the street
# chase's car and its police chase (city/street_chase.stream, with the
# streets' neighbourhoods, the roads and the sky the chase and its roadblock
# need), the fourteenth the crew hire (city/hire.stream: the candidate hired
# through the trigger's relay) and the crew member's fist fight
# (city/crew_fight.stream: three unarmed gangsters up the street who set on
# him, one striking while the other two ring the fight), the fifteenth
# the street cinematic and the street video (city/cine.stream with its
# sequence streams and its next instance, city/cine_video.stream: the video
# plays when the cinematic's chain has handed the street back, and the
# cinematic plays again, now seen, once the video has given the game back),
# the sixteenth the street gangster (city/streetgang_fight.stream: the
# proxy that makes a Rubecca before the player's start, whom he grapples
# and fights, and makes him again 60 s after his body has gone, with the
# sky, the neighbourhoods and the business stream's clock, whose payday
# comes at midnight), the seventeenth the level scripting
# (city/scripting.stream: the player sent on from his initial spawn point
# to the hospital and the spawner's car on the slope; and
# city/scripting_road.stream: the initial spawn point, the junction's box
# that has the spawner put the car there and the storefront's owner proxy
# brought in as he nears the business; the people's models without their
# characters, city/passersby_people.stream, leave the street to them), and
# the eighteenth the rival (city/rival.stream: a gangster of the Maldessi
# at the far end of the range's alley and a revolver before the player,
# whose initial point is the set's only one), with the rival's own score
# document (city/rival_score.stream, first in the set so that the keeper
# binds it and not the level's), in which the first hit on the gangster
# raises respect and the family's vendetta, and the nineteenth the blast
# behind the shop (city/shop_blast.stream, with the city's effects and their
# shop: the player starts south of the shop's back, whose spawn point is the
# set's only initial one, and walks up the narrow way behind it into a box
# that blows up the car parked at the way's northern end; the passer-by off
# the pavements beside it runs to the flee node north of the tall building,
# dives and cowers there), and the twentieth the watch (city/watch.stream:
# two gangsters patrolling their beat down the street, an officer guarding
# the shop and an unarmed gangster at the range's mouth) with the pick-up's
# revolver (city/pickup.stream), the range's pistol that the unarmed
# gangster goes for once the player has drawn the revolver and fired it, and
# the cover stream's runs he takes (the player starts at the range's initial
# point: the first level to place the player on one, the sixth, chose the
# range's, and later levels keep to that id).
main_job_map=city
main_job_streams='level*audio*lights*props*effects*effects_world*hud*sky*street*people*streets*GlobalFolder\animation_banks*pause*savespot*parked*roads*traffic*voices*pistol*people\gangs*tour*challenge'
main_job_hostage_streams='level*lights*hud*street*people*gunfight*decisions*hostage*dive*hostage_road*pause'
main_job_range_streams='level*lights*hud*hud_en*street*people*range*gunfight*cover*range_swap*pause'
main_job_passersby_streams='level*lights*cars_model*hud*hud_en*street*passersby_people*crossing*passersby*taxi*passersby_blast*passersby_pair*pause'
main_job_props_streams='level*lights*hud*hud_en*street*people*alley_props*pause'
main_job_fight_streams='level*lights*hud*hud_en*street*people*fist*pause'
main_job_drive_streams='level*lights*cars_model*hud*hud_en*street*people*drive_blast*pause'
main_job_truck_streams='level*lights*hud*hud_en*street*people*streets*roads*sky*street_chase*truck*pause'
main_job_crew_streams='level*lights*hud*hud_en*street*people*hire*crew_fight*pause'
main_job_cine_streams='level*lights*hud*hud_en*sky*street*cine*cine_video*pause'
main_job_gangster_streams='level*lights*hud*hud_en*sky*street*people*territory*business*streetgang_fight*pause'
main_job_scripting_streams='level*lights*hud*hud_en*street*passersby_people*cars_model*territory*business*talk*scripting*scripting_road*pause'
main_job_rival_streams='rival_score*level*lights*hud*hud_en*street*people*rival*pause'
main_job_shop_streams='level*lights*hud*hud_en*street*people*effects*shop_blast*pause'
main_job_watch_streams='level*lights*hud*hud_en*effects*street*people*pickup*range*cover*watch*pause'
main_job_mission_streams='level*lights*hud*hud_en*street*sky*people*territory*pressure*club_road*GlobalFolder\animation_banks*pause*savespot*mission_road'

# main_job PROGRAM DISC ROOT [ARG...]: the program driven by
# ROOT/data/scripts/main_job.input, with the drive's seek and transfer times
# (on the virtual clock, loads then end at the same virtual time on a busy
# host, so the run repeats frame for frame): the save spot is used 1860 frames into
# the city, the run quits to the front end after 2360 and loads the saved
# slot from the main menu, and loads it again once the third level (the
# challenge) has returned to the front end; once the fourth to the seventh
# and the ninth to the nineteenth have returned, the front end's new game
# starts the later sets; the save
# spot is used again 2082 frames into the eighth level, whose save the main
# menu loads once it has returned;
# "-aimlog" logs the lock's targets, "-fights" the fighters' attack choices,
# blocks, counters and hit reactions. The ARGs (the clock, --window,
# --screenshot DIR, --audio ..., --stats, ...) go before the job's own.
main_job() {
  program=$1 disc=$2 root=$3
  shift 3
  "$program" --disc "$disc" "$@" --disc-latency --frames 61000 --input "$root/data/scripts/main_job.input" \
    -map "$main_job_map" "$main_job_streams" -savespot 1860 -menuexit 2360 -loadgame -loadgame 3 -aimlog -fights \
    -map "$main_job_map" "$main_job_hostage_streams" 4 -map "$main_job_map" "$main_job_range_streams" 5 \
    -map "$main_job_map" "$main_job_passersby_streams" 6 -map "$main_job_map" "$main_job_mission_streams" 7 \
    -savespot 2082 8 -loadgame 8 -map "$main_job_map" "$main_job_props_streams" 9 \
    -map "$main_job_map" "$main_job_fight_streams" 10 -map "$main_job_map" "$main_job_drive_streams" 11 \
    -map "$main_job_map" "$main_job_truck_streams" 12 -map "$main_job_map" "$main_job_crew_streams" 13 \
    -map "$main_job_map" "$main_job_cine_streams" 14 -map "$main_job_map" "$main_job_gangster_streams" 15 \
    -map "$main_job_map" "$main_job_scripting_streams" 16 -map "$main_job_map" "$main_job_rival_streams" 17 \
    -map "$main_job_map" "$main_job_shop_streams" 18 -map "$main_job_map" "$main_job_watch_streams" 19
}
